// The folder scan on a pool of threads: the photo records of a folder and,
// on request, of its sub-folders, in exactly the order of the sequential
// scan (each folder's photos by date, then its sub-folders in name order,
// depth first). The file list, the rename preview and the command line all
// read their photos through it.
//
// Each reading thread has its own EXIF document; a cold file cache is read
// with many requests in flight, a warm one on every core.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/Titem.h"
#include "exif/Exif_stl.h"

namespace lumitag {

// Enough requests in flight for a disk's queue; few enough to cost little
// when the files are in the cache.
inline constexpr int kScanThreads = 16;

// The cancel request and the progress of one scan. The scan writes the
// counters; any thread may read them and ask for the cancel.
class ScanControl {
public:
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // Photos found by the walk so far; final once WalkDone().
    std::size_t PhotosFound() const { return found_.load(std::memory_order_relaxed); }
    bool WalkDone() const { return walkDone_.load(std::memory_order_acquire); }
    std::size_t PhotosRead() const { return read_.load(std::memory_order_relaxed); }

private:
    friend class ScanRun;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> walkDone_{false};
    std::atomic<std::size_t> found_{0};
    std::atomic<std::size_t> read_{0};
};

// One folder's records, sorted as ScanFolder sorts them.
struct FolderRecords {
    std::string folder;  // ending with "/"
    std::vector<Titem> records;
};

struct ScanRequest {
    std::string folder;      // where the walk starts, ending with "/"
    std::string rootFolder;  // record names are relative to it
    bool recursive = false;
    int threads = kScanThreads;
    // All places for a list that shows where its captions disagree.
    Titem::Places places = Titem::Places::All;
    // When set, the files are read one after the other on the calling
    // thread, so that the trace keeps the list's order.
    Texif_stl::tracer_interface* tracer = nullptr;
};

using DeliverFolder = std::function<void(FolderRecords&&)>;

// Walks the folders, reads every photo and calls `deliver` on the calling
// thread with each folder's records (folders without photos included), in
// list order, as soon as that folder and all before it are read. False when
// the scan was cancelled: the folders delivered until then are whole, the
// rest is not delivered.
bool ScanTree(const ScanRequest& request, ScanControl& control, const DeliverFolder& deliver);

// All records in list order.
std::vector<Titem> ScanTreeRecords(const ScanRequest& request);

}  // namespace lumitag
