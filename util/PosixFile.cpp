/*
 * Loops around write and pread that move a whole buffer despite short transfers and interrupted
 * calls, reporting only success or failure.
 */
#include "util/PosixFile.h"

#include <cerrno>
#include <unistd.h>

namespace kivUtil::posix {

bool WriteAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAllAt(int fd, void* to, std::size_t size, long long offset)
{
    auto* bytes = static_cast<char*>(to);
    for (std::size_t done = 0; done < size;) {
        // Each retry reads at offset plus the bytes already done; a return of 0 means the file
        // ended early.
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kivUtil::posix
