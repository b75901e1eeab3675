// Edits applied to many photos on a few threads, each photo written and
// flushed as a single validation writes it: the waits for the disk overlap.
// The observer (the undo journal) is called from the writing threads at
// once and must take that; the journal's BatchWriter groups their records
// into shared flushes. The photos' folders are flushed once, after the last
// photo, before the work counts as done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/PhotoEdit.h"
#include "exif/Exif_stl.h"

namespace lumitag {

class ParallelPhotoEdits {
public:
    struct Result {
        std::size_t index = 0;  // into the paths
        EditOutcome outcome = EditOutcome::NothingEdited;
        std::string reason;  // of WriteFailed and TooLong, in WriteFailureReason's words
        std::string afterWriteStatus;
        metadata::PlacesNotUpdated notUpdated;
    };
    // afterWrite, when given, runs on the photo's thread after a write that
    // did not fail (the file dates); its text is passed on.
    using AfterWrite = std::function<std::string(const std::string& path)>;

    // The same edits for every photo.
    ParallelPhotoEdits(std::vector<std::string> paths, PhotoEdits edits, PhotoWriteObserver* observer,
                       Texif_stl::tracer_interface* tracer, AfterWrite afterWrite, unsigned threads);
    // Edits of their own for each photo (as many as paths).
    ParallelPhotoEdits(std::vector<std::string> paths, std::vector<PhotoEdits> edits, PhotoWriteObserver* observer,
                       Texif_stl::tracer_interface* tracer, AfterWrite afterWrite, unsigned threads);
    // Stops and waits for the photos being written.
    ~ParallelPhotoEdits();
    ParallelPhotoEdits(const ParallelPhotoEdits&) = delete;
    ParallelPhotoEdits& operator=(const ParallelPhotoEdits&) = delete;

    // No further photo is started; those being written are finished.
    void Stop() { stop_ = true; }
    // The results ready now, waiting up to waitMs for a first one.
    std::vector<Result> Take(int waitMs);
    // Every photo started has given its result, all were taken, and the
    // folders of those written are flushed.
    bool Done();

private:
    void Work();
    void FlushFolders(std::unique_lock<std::mutex>& lock);

    const std::vector<std::string> paths_;
    const std::vector<PhotoEdits> edits_;  // one for all, or one per path
    PhotoWriteObserver* observer_;
    Texif_stl::tracer_interface* tracer_;
    AfterWrite afterWrite_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Result> results_;
    std::set<std::string> folders_;  // of the photos written, not flushed yet
    unsigned running_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace lumitag
