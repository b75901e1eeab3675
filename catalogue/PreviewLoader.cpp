/*
 * A single background thread decodes JPEG previews into a list ordered from most to least recently
 * used, trimmed to `capacity_` entries. Callers fill one request slot and a prefetch queue of at
 * most two keys, all under `mutex_`. The thread always takes the request before any prefetch. It
 * decodes with the lock released and calls `ready_` after each handled key. `Cached` moves a hit
 * to the front, so what the window keeps showing is the last to be evicted. The destructor stops
 * the thread; keys still queued are never decoded.
 */
#include "catalogue/PreviewLoader.h"

#include <sys/stat.h>

#include <algorithm>

namespace lumitag {

namespace {

// Prefetches waiting at most; older ones are dropped.
constexpr std::size_t kMaxPrefetches = 2;

}  // namespace

// Size and modification time in nanoseconds come from `stat`. Example: 12 s and 500 ns give
// 12000000500. For an empty path or a failed `stat`, both stay -1, so every missing file of one
// path has the same key.
PreviewKey PreviewKey::Of(const std::string& path)
{
    PreviewKey key{path, -1, -1};
    struct stat info {};
    if (!path.empty() && stat(path.c_str(), &info) == 0) {
        key.size = static_cast<long long>(info.st_size);
        key.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    }
    return key;
}

// Capacity is at least 1, so `StoreLocked` always keeps the picture it just stored. `thread_` is
// declared last, so `Run` starts only after every other member is built.
PreviewLoader::PreviewLoader(std::size_t capacity, std::function<void()> ready)
    : capacity_(std::max<std::size_t>(1, capacity)), ready_(std::move(ready)), thread_([this] { Run(); })
{
}

// `stopping_` is set under the lock, so the wait in `Run` cannot miss it. `join` waits for a
// decode already running, but waiting keys are abandoned.
PreviewLoader::~PreviewLoader()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Linear search over the cache, which never holds more than `capacity_` entries. The picture is
// returned as a copy taken under the lock.
std::optional<JpegPreview> PreviewLoader::Cached(const PreviewKey& key)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(cache_.begin(), cache_.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == cache_.end())
        return std::nullopt;
    // `splice` moves the node without invalidating `found`, so it still reaches the entry at its
    // new place.
    cache_.splice(cache_.begin(), cache_, found);  // most recently used
    return found->second;
}

// Replaces any request the thread has not taken yet. The cache is not checked here, and `Run`
// still calls `ready_` for a requested key that is already cached.
void PreviewLoader::Request(const PreviewKey& key)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        requested_ = key;
    }
    wake_.notify_all();
}

// A key already cached or already queued is ignored. Otherwise the oldest queued keys are dropped
// from the front: with A and B waiting, prefetching C leaves B and C.
void PreviewLoader::Prefetch(const PreviewKey& key)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (IsCachedLocked(key) || std::find(prefetches_.begin(), prefetches_.end(), key) != prefetches_.end())
            return;
        prefetches_.push_back(key);
        while (prefetches_.size() > kMaxPrefetches)
            prefetches_.pop_front();
    }
    wake_.notify_all();
}

// A decode already running is not stopped; its picture is still stored and reported.
void PreviewLoader::DropQueued()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    requested_.reset();
    prefetches_.clear();
}

bool PreviewLoader::Idle()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return !decoding_ && !requested_ && prefetches_.empty();
}

std::size_t PreviewLoader::CachedCount()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return cache_.size();
}

bool PreviewLoader::IsCachedLocked(const PreviewKey& key) const
{
    return std::any_of(cache_.begin(), cache_.end(), [&](const auto& entry) { return entry.first == key; });
}

// Any older entry for the key is removed first, so the list never holds a key twice. The cache is
// then trimmed from the back, the least recently used end.
void PreviewLoader::StoreLocked(const PreviewKey& key, JpegPreview preview)
{
    cache_.remove_if([&](const auto& entry) { return entry.first == key; });
    cache_.emplace_front(key, std::move(preview));
    while (cache_.size() > capacity_)
        cache_.pop_back();
}

void PreviewLoader::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The predicate covers spurious wakeups and any notification sent while the thread was
        // busy decoding.
        wake_.wait(lock, [this] { return stopping_ || requested_ || !prefetches_.empty(); });
        if (stopping_)
            return;
        PreviewKey key;
        const bool requested = requested_.has_value();
        if (requested) {
            key = std::move(*requested_);
            requested_.reset();
        } else {
            key = std::move(prefetches_.front());
            prefetches_.pop_front();
        }
        // A prefetch that was cached while it waited is skipped without a callback. A request
        // always goes on, so its owner is told even when nothing has to be decoded.
        if (IsCachedLocked(key) && !requested)
            continue;
        // Set before the lock is released, so `Idle` stays false until `ready_` has returned.
        decoding_ = true;
        if (!IsCachedLocked(key)) {
            // Decoding without the lock lets the window call `Cached`, `Request` and `Prefetch`
            // meanwhile. A request made now is taken on the next turn of the loop.
            lock.unlock();
            JpegPreview preview = DecodeJpegPreview(key.path);
            if (!preview.image.isNull())
                preview.image = UprightPicture(preview.image, ReadExifOrientation(key.path));
            lock.lock();
            // Failures are cached too, so that the window can show the error.
            StoreLocked(key, std::move(preview));
        }
        // `ready_` runs without the lock, so a callback that calls back into the loader does not
        // block on `mutex_`.
        lock.unlock();
        if (ready_)
            ready_();
        lock.lock();
        decoding_ = false;
    }
}

}  // namespace lumitag
