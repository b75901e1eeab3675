#include "util/CleanExit.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace kivUtil {

namespace {

enum SlotState : int { kFree, kFilling, kArmed };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

// A writer has at most two temporary files at a time (an in-place write
// keeps the old content in a second one); the slots leave room for the
// sixteen writers of a date shift and a few more.
constexpr int kSlotCount = 48;
Slot slots[kSlotCount];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaryFilesAndDie(int signal)
{
    const int savedErrno = errno;
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kArmed)
            ::unlink(slot.path);
    errno = savedErrno;
    // The handler was reset on entry (SA_RESETHAND): the signal, delivered
    // again once this returns, ends the process with its own status.
    ::raise(signal);
}

}  // namespace

void InstallCleanExit()
{
    for (const int signal : kCleanedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;  // nohup and the like keep their choice
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryFilesAndDie;
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanedSignals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

bool RegisterTemporaryFile(const char* path)
{
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX)
        return false;
    for (Slot& slot : slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
            continue;
        std::memcpy(slot.path, path, length + 1);
        slot.state.store(kArmed, std::memory_order_release);
        return true;
    }
    return false;
}

void ForgetTemporaryFile(const char* path)
{
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kArmed && std::strcmp(slot.path, path) == 0) {
            slot.state.store(kFree, std::memory_order_release);
            return;
        }
}

}  // namespace kivUtil
