// Scans that run on a thread of their own while the window goes on
// answering: the window starts one, takes what is ready from time to time,
// shows the progress and may cancel it. Destroying one cancels it and waits
// for its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/PhotoScan.h"

namespace lumitag {

// Any work that reports through a ScanControl; it answers false when
// cancelled.
class BackgroundTask {
public:
    using Work = std::function<bool(ScanControl&)>;

    explicit BackgroundTask(Work work);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    ScanControl& Control() { return control_; }
    void Cancel() { control_.Cancel(); }

    // Waits at most `timeout` for the work to end or to call Notify; true
    // when the work has ended.
    bool Wait(std::chrono::milliseconds timeout);
    bool Ended() const;
    // The work's answer once Ended(): false when it was cancelled.
    bool Whole() const;
    // Wakes a Wait; for work that hands over results as it goes.
    void Notify();

private:
    ScanControl control_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    bool whole_ = false;
    bool notified_ = false;
    std::thread thread_;  // last: started once the members above exist
};

// A folder scan whose folders wait, in list order, until the owner takes them.
class BackgroundScan {
public:
    explicit BackgroundScan(ScanRequest request);

    ScanControl& Control() { return task_.Control(); }
    void Cancel() { task_.Cancel(); }
    // Waits at most `timeout` for folders or the end; true once the scan has ended.
    bool Wait(std::chrono::milliseconds timeout) { return task_.Wait(timeout); }
    // Ended: every folder is delivered or the scan was cancelled; folders
    // still queued are whole and can be taken.
    bool Ended() const { return task_.Ended(); }
    bool Whole() const { return task_.Whole(); }
    std::vector<FolderRecords> TakeReady();

private:
    std::mutex mutex_;
    std::deque<FolderRecords> ready_;
    ScanRequest request_;
    BackgroundTask task_;  // last: its thread uses the members above
};

}  // namespace lumitag
