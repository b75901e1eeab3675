/*
 * Applies photo edits to a list of paths on several worker threads and hands the results back in
 * batches. Each worker takes the next index from a shared counter, edits with an EXIF document of
 * its own and pushes a Result under mutex_. The caller drains results with Take and learns the end
 * from Done. Folders of written photos are gathered and flushed by the last worker to finish.
 */
#include "catalogue/ParallelPhotoEdits.h"

#include <algorithm>
#include <chrono>

namespace lumitag {

ParallelPhotoEdits::ParallelPhotoEdits(std::vector<std::string> paths, PhotoEdits edits,
                                       PhotoWriteObserver* observer, Texif_stl::tracer_interface* tracer,
                                       AfterWrite afterWrite, unsigned threads)
    : ParallelPhotoEdits(std::move(paths), std::vector<PhotoEdits>{std::move(edits)}, observer, tracer,
                         std::move(afterWrite), threads)
{
}

ParallelPhotoEdits::ParallelPhotoEdits(std::vector<std::string> paths, std::vector<PhotoEdits> edits,
                                       PhotoWriteObserver* observer, Texif_stl::tracer_interface* tracer,
                                       AfterWrite afterWrite, unsigned threads)
    : paths_(std::move(paths)),
      edits_(std::move(edits)),
      observer_(observer),
      tracer_(tracer),
      afterWrite_(std::move(afterWrite))
{
    // There are never more threads than paths, and always at least one: with no paths, the one
    // worker finds index 0 out of range and ends. Example: 3 paths with 8 threads asked gives 3.
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(paths_.size())));
    running_ = threads;
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

ParallelPhotoEdits::~ParallelPhotoEdits()
{
    Stop();
    for (std::thread& thread : threads_)
        thread.join();
}

void ParallelPhotoEdits::Work()
{
    Texif_stl document;
    document.tracer = tracer_;
    // Each photo's content is flushed before its name points at it; the
    // folder entries of all of them once, at the end.
    document.flush_folder_to_disk = false;
    // stop_ is checked only between photos, so a photo already begun is finished and reported.
    while (!stop_) {
        const std::size_t index = next_++;
        if (index >= paths_.size())
            break;
        Result result;
        result.index = index;
        // A single set of edits is shared by every photo; otherwise edits_ holds one set per path,
        // indexed like paths_.
        const PhotoEdits& edits = edits_.size() == 1 ? edits_.front() : edits_[index];
        result.outcome = ApplyPhotoEdits(document, paths_[index], edits, observer_, &result.notUpdated);
        switch (result.outcome) {
        case EditOutcome::WriteFailed: result.reason = WriteFailureReason(document); break;
        case EditOutcome::TooLong: result.reason = TooLongReason(document); break;
        case EditOutcome::Wrote:
        case EditOutcome::Unchanged:
            if (afterWrite_)
                result.afterWriteStatus = afterWrite_(paths_[index]);
            break;
        default: break;
        }
        const std::lock_guard lock(mutex_);
        // The folder is read before this worker's next photo overwrites last_write.
        if (result.outcome == EditOutcome::Wrote)
            folders_.insert(document.last_write.folder);
        results_.push_back(std::move(result));
        ready_.notify_one();
    }
    std::unique_lock lock(mutex_);
    // The last worker flushes before it decrements running_, so Done stays false until the folders
    // are flushed.
    if (running_ == 1)
        FlushFolders(lock);
    --running_;
    ready_.notify_one();
}

void ParallelPhotoEdits::FlushFolders(std::unique_lock<std::mutex>& lock)
{
    // The set is moved out so the flush runs unlocked, without holding up Take or other workers.
    const std::set<std::string> folders = std::move(folders_);
    folders_.clear();
    lock.unlock();
    for (const std::string& folder : folders)
        photohead::flush_folder_of(folder);
    lock.lock();
}

std::vector<ParallelPhotoEdits::Result> ParallelPhotoEdits::Take(int waitMs)
{
    std::unique_lock lock(mutex_);
    // Returns on the first result or once every worker has ended; after waitMs it returns whatever
    // is there, possibly nothing.
    ready_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !results_.empty() || running_ == 0; });
    std::vector<Result> taken(std::make_move_iterator(results_.begin()), std::make_move_iterator(results_.end()));
    results_.clear();
    return taken;
}

bool ParallelPhotoEdits::Done()
{
    const std::lock_guard lock(mutex_);
    return running_ == 0 && results_.empty();
}

}  // namespace lumitag
