// What the hardware allows for a folder listing: opening each file and
// reading its first 64 KiB on a number of threads, and dropping the files'
// pages from the cache (no root needed) for cold-cache runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace benchsupport {

inline constexpr std::size_t kProbeBytes = 64 * 1024;
// As many threads as the scan uses on a cold cache.
inline constexpr int kColdThreads = 16;

inline int AllCores()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Writes back, then drops each file's pages, so that the next read comes
// from the disk.
inline void DropFromCache(const std::vector<std::string>& files)
{
    for (const auto& file : files) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// Seconds to open every file and read its first 64 KiB on `threads` threads.
inline double FloorSeconds(const std::vector<std::string>& files, int threads)
{
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            std::vector<char> buffer(kProbeBytes);
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                const int fd = open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                if (pread(fd, buffer.data(), buffer.size(), 0) < 0)
                    std::perror(files[i].c_str());
                close(fd);
            }
        });
    }
    for (auto& thread : pool)
        thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One line of load for the figures' context.
inline void PrintLoad()
{
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, file))
            std::printf("load average: %s", line);
        std::fclose(file);
    }
}

}  // namespace benchsupport
