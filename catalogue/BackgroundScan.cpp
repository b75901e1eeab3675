/*
 * Runs one work function on its own thread and lets an owner poll it. The end flag and the work's
 * answer are set under a mutex and announced through a condition variable that Wait sleeps on, and
 * Notify wakes that Wait early. BackgroundScan's work is ScanTree, whose callback queues each
 * finished folder and then notifies, so a Wait wakes as soon as a folder can be taken with
 * TakeReady.
 */
#include "catalogue/BackgroundScan.h"

#include <utility>

namespace lumitag {

BackgroundTask::BackgroundTask(Work work)
    : thread_([this, work = std::move(work)] {
          bool whole = false;
          try {
              whole = work(control_);
          } catch (...) {
              // Out of memory: the work ends as if cancelled.
          }
          {
              const std::lock_guard<std::mutex> lock(mutex_);
              ended_ = true;
              // Whole needs both a true answer and no cancel, so a cancel that lands after the
              // work returned true still reads as not whole.
              whole_ = whole && !control_.Cancelled();
          }
          changed_.notify_all();
      })
{
}

BackgroundTask::~BackgroundTask()
{
    // Cancel comes first so the work can stop early; the join then waits for the thread either
    // way.
    control_.Cancel();
    thread_.join();
}

bool BackgroundTask::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return ended_ || notified_; });
    // Cleared so the next Wait sleeps again until a new Notify or the end.
    notified_ = false;
    return ended_;
}

bool BackgroundTask::Ended() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

bool BackgroundTask::Whole() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return whole_;
}

void BackgroundTask::Notify()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        notified_ = true;
    }
    changed_.notify_all();
}

BackgroundScan::BackgroundScan(ScanRequest request)
    : request_(std::move(request)),
      task_([this](ScanControl& control) {
          return ScanTree(request_, control, [this](FolderRecords&& folder) {
              {
                  const std::lock_guard<std::mutex> lock(mutex_);
                  ready_.push_back(std::move(folder));
              }
              task_.Notify();
          });
      })
{
}

std::vector<FolderRecords> BackgroundScan::TakeReady()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Moves the whole queue out in order and empties it, so each folder is handed over once.
    std::vector<FolderRecords> taken(std::make_move_iterator(ready_.begin()), std::make_move_iterator(ready_.end()));
    ready_.clear();
    return taken;
}

}  // namespace lumitag
