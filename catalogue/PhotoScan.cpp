#include "catalogue/PhotoScan.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "util/kivUtil.h"

namespace lumitag {

namespace {

// Files a reading thread takes at a time: few, so that the folders finish
// nearly in list order and can be delivered early.
constexpr std::size_t kChunk = 4;

struct Folder {
    std::string path;
    std::size_t first = 0;  // index of its first photo in the scan's flat list
    std::size_t count = 0;
};

std::string RelativeName(const std::string& path, const std::string& rootFolder)
{
    const std::size_t prefix = kivUtil::RootPrefixLength(path, rootFolder);
    return prefix > 0 ? path.substr(prefix) : path;
}

void SortByDate(std::vector<Titem>::iterator first, std::vector<Titem>::iterator last)
{
    // Stable, as ScanFolder sorts: photos of equal date keep their name order.
    std::stable_sort(first, last);
}

}  // namespace

// The state of one ScanTree call: the walk's result, the records as they
// are read, and which folders are complete.
class ScanRun {
public:
    ScanRun(const ScanRequest& request, ScanControl& control) : request_(request), control_(control) {}

    // Lists the folders depth first, as the list shows them.
    void Walk(const std::string& folder, VisitedFolders& visited)
    {
        if (control_.Cancelled() || !visited.Enter(folder))
            return;
        Folder entry{folder, paths_.size(), 0};
        for (auto& path : PhotoFiles(folder))
            paths_.push_back(std::move(path));
        entry.count = paths_.size() - entry.first;
        control_.found_.fetch_add(entry.count, std::memory_order_relaxed);
        folders_.push_back(std::move(entry));
        if (!request_.recursive)
            return;
        for (const auto& sub : SubFolders(folder))
            Walk(sub, visited);
    }

    void EndWalk()
    {
        records_.resize(paths_.size());
        remaining_ = std::make_unique<std::atomic<std::size_t>[]>(folders_.size());
        done_.assign(folders_.size(), false);
        folderOf_.resize(paths_.size());
        for (std::size_t f = 0; f < folders_.size(); ++f) {
            remaining_[f].store(folders_[f].count, std::memory_order_relaxed);
            done_[f] = folders_[f].count == 0;
            std::fill_n(folderOf_.begin() + static_cast<std::ptrdiff_t>(folders_[f].first), folders_[f].count, f);
        }
        control_.walkDone_.store(true, std::memory_order_release);
    }

    // One reading thread: takes chunks of files until none is left.
    void Read()
    {
        Texif_stl exif;
        for (;;) {
            const std::size_t start = next_.fetch_add(kChunk, std::memory_order_relaxed);
            if (start >= paths_.size())
                break;
            const std::size_t end = std::min(start + kChunk, paths_.size());
            for (std::size_t i = start; i < end; ++i) {
                if (control_.Cancelled()) {
                    Finished();
                    return;
                }
                records_[i] = Titem(RelativeName(paths_[i], request_.rootFolder), request_.rootFolder, exif, request_.places);
                control_.read_.fetch_add(1, std::memory_order_relaxed);
                const std::size_t f = folderOf_[i];
                if (remaining_[f].fetch_sub(1, std::memory_order_acq_rel) == 1)
                    CompleteFolder(f);
            }
        }
        Finished();
    }

    // Hands the folders over in order as they complete; false when cancelled.
    bool Deliver(const DeliverFolder& deliver)
    {
        for (std::size_t f = 0; f < folders_.size(); ++f) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return done_[f] || control_.Cancelled() || readers_ == 0; });
                if (!done_[f])
                    return false;
            }
            if (control_.Cancelled())
                return false;
            deliver(TakeFolder(f));
        }
        return !control_.Cancelled();
    }

    // The whole scan on the calling thread, folder by folder.
    bool ReadInOrder(const DeliverFolder& deliver)
    {
        Texif_stl exif;
        exif.tracer = request_.tracer;
        for (std::size_t f = 0; f < folders_.size(); ++f) {
            const Folder& folder = folders_[f];
            for (std::size_t i = folder.first; i < folder.first + folder.count; ++i) {
                if (control_.Cancelled())
                    return false;
                records_[i] = Titem(RelativeName(paths_[i], request_.rootFolder), request_.rootFolder, exif, request_.places);
                control_.read_.fetch_add(1, std::memory_order_relaxed);
            }
            CompleteFolder(f);
            deliver(TakeFolder(f));
        }
        return !control_.Cancelled();
    }

    std::size_t PhotoCount() const { return paths_.size(); }
    void SetReaders(int count) { readers_ = count; }

private:
    void CompleteFolder(std::size_t f)
    {
        const auto first = records_.begin() + static_cast<std::ptrdiff_t>(folders_[f].first);
        SortByDate(first, first + static_cast<std::ptrdiff_t>(folders_[f].count));
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_[f] = true;
        }
        changed_.notify_all();
    }

    void Finished()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --readers_;
        }
        changed_.notify_all();
    }

    FolderRecords TakeFolder(std::size_t f)
    {
        const auto first = records_.begin() + static_cast<std::ptrdiff_t>(folders_[f].first);
        FolderRecords result{folders_[f].path, {}};
        result.records.assign(std::make_move_iterator(first),
                              std::make_move_iterator(first + static_cast<std::ptrdiff_t>(folders_[f].count)));
        return result;
    }

    const ScanRequest& request_;
    ScanControl& control_;
    std::vector<Folder> folders_;
    std::vector<std::string> paths_;          // every photo, in walk order
    std::vector<std::size_t> folderOf_;       // the folder of each photo
    std::vector<Titem> records_;              // one per photo, filled by the readers
    std::unique_ptr<std::atomic<std::size_t>[]> remaining_;  // photos still to read, per folder
    std::atomic<std::size_t> next_{0};       // the next photo to hand out
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> done_;  // per folder, under mutex_
    int readers_ = 0;         // reading threads still running, under mutex_
};

bool ScanTree(const ScanRequest& request, ScanControl& control, const DeliverFolder& deliver)
{
    ScanRun run(request, control);
    VisitedFolders visited;
    run.Walk(request.folder, visited);
    run.EndWalk();
    if (control.Cancelled())
        return false;
    const int threads = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(std::max(1, request.threads)), (run.PhotoCount() + kChunk - 1) / kChunk));
    if (request.tracer || threads <= 1)
        return run.ReadInOrder(deliver);

    run.SetReaders(threads);
    std::vector<std::thread> readers;
    readers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i)
        readers.emplace_back([&run] { run.Read(); });
    bool whole = false;
    {
        // The readers must be stopped and joined however delivery ends.
        struct JoinOnExit {
            ScanControl& control;
            std::vector<std::thread>& threads;
            bool& whole;
            ~JoinOnExit()
            {
                if (!whole)
                    control.Cancel();
                for (auto& thread : threads)
                    thread.join();
            }
        } join{control, readers, whole};
        whole = run.Deliver(deliver);
    }
    return whole;
}

std::vector<Titem> ScanTreeRecords(const ScanRequest& request)
{
    std::vector<Titem> all;
    ScanControl control;
    ScanTree(request, control, [&all](FolderRecords&& folder) {
        all.insert(all.end(), std::make_move_iterator(folder.records.begin()),
                   std::make_move_iterator(folder.records.end()));
    });
    return all;
}

}  // namespace lumitag
