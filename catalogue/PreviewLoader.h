// Preview decoding on a thread of its own, with a small cache of recent
// pictures: the window asks for the selected photo and the one after it,
// shows what is ready and never waits for a decode.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/JpegPreview.h"

namespace lumitag {

// A photo as it is on disk: a rewritten or replaced file is another key.
struct PreviewKey {
    std::string path;
    long long size = -1;
    long long modifiedNs = -1;

    static PreviewKey Of(const std::string& path);  // size -1 when the file is missing
    bool operator==(const PreviewKey& other) const = default;
};

class PreviewLoader {
public:
    // `ready` is called on the decoding thread after each decode; it must
    // only post a note to the owner's thread.
    explicit PreviewLoader(std::size_t capacity, std::function<void()> ready);
    ~PreviewLoader();
    PreviewLoader(const PreviewLoader&) = delete;
    PreviewLoader& operator=(const PreviewLoader&) = delete;

    // The cached picture of the photo, or nothing.
    std::optional<JpegPreview> Cached(const PreviewKey& key);
    // Decodes the photo next, ahead of any prefetch; an earlier request
    // that has not started is dropped, since the selection has moved on.
    void Request(const PreviewKey& key);
    // Decodes the photo once nothing is requested, unless it is cached.
    void Prefetch(const PreviewKey& key);
    // Drops the decodes not started yet.
    void DropQueued();
    // Nothing decoding and nothing queued.
    bool Idle();
    std::size_t CachedCount();

private:
    void Run();
    bool IsCachedLocked(const PreviewKey& key) const;
    void StoreLocked(const PreviewKey& key, JpegPreview preview);

    const std::size_t capacity_;
    std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PreviewKey> requested_;
    std::deque<PreviewKey> prefetches_;
    std::list<std::pair<PreviewKey, JpegPreview>> cache_;  // most recent first
    bool stopping_ = false;
    bool decoding_ = false;
    std::thread thread_;  // last: it uses the members above
};

}  // namespace lumitag
