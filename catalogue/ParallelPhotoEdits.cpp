#include "catalogue/ParallelPhotoEdits.h"

#include <algorithm>
#include <chrono>

namespace lumitag {

class ParallelPhotoEdits::SerializedObserver : public PhotoWriteObserver {
public:
    explicit SerializedObserver(PhotoWriteObserver* inner) : inner_(inner) {}
    bool BeforeWrite(const Texif_stl& document) override
    {
        const std::lock_guard lock(mutex_);
        return !inner_ || inner_->BeforeWrite(document);
    }
    void Written(const Texif_stl& document) override
    {
        const std::lock_guard lock(mutex_);
        if (inner_)
            inner_->Written(document);
    }

private:
    PhotoWriteObserver* inner_;
    std::mutex mutex_;
};

ParallelPhotoEdits::ParallelPhotoEdits(std::vector<std::string> paths, PhotoEdits edits,
                                       PhotoWriteObserver* observer, Texif_stl::tracer_interface* tracer,
                                       AfterWrite afterWrite, unsigned threads)
    : paths_(std::move(paths)),
      edits_(std::move(edits)),
      tracer_(tracer),
      afterWrite_(std::move(afterWrite)),
      observer_(std::make_unique<SerializedObserver>(observer))
{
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
    while (!stop_) {
        const std::size_t index = next_++;
        if (index >= paths_.size())
            break;
        Result result;
        result.index = index;
        result.outcome = ApplyPhotoEdits(document, paths_[index], edits_, observer_.get());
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
        results_.push_back(std::move(result));
        ready_.notify_one();
    }
    const std::lock_guard lock(mutex_);
    --running_;
    ready_.notify_one();
}

std::vector<ParallelPhotoEdits::Result> ParallelPhotoEdits::Take(int waitMs)
{
    std::unique_lock lock(mutex_);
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
