// Preloaded into lumitag-cli by the tests: a file system that cannot copy
// between files in the kernel. copy_file_range fails with the errno value
// given in LUMITAG_COPY_FILE_RANGE_ERRNO and leaves a mark file, so that the
// test knows the call was made.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" ssize_t copy_file_range(int, off64_t*, int, off64_t*, size_t, unsigned int)
{
    if (const char* mark = std::getenv("LUMITAG_COPY_FILE_RANGE_MARK")) {
        const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    const char* error = std::getenv("LUMITAG_COPY_FILE_RANGE_ERRNO");
    errno = error ? std::atoi(error) : ENOSYS;
    return -1;
}
