/*
 * Writes the process's trace file: WriteTrace formats a message, and one TTraceWriter shared by
 * the process escapes its invalid bytes and writes it under a mutex, opening and closing the file
 * on each call. The writer's flag makes the run's first write truncate the file and later ones
 * append.
 */
#include "util/kivUtil.h"
#include "util/PosixFile.h"
#include "util/Utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kivUtil {

namespace {

// The longest message the trace keeps, as the 4096-byte buffer it stands for.
constexpr std::size_t kTraceMessageBytes = 4095;

TTraceWriter& ProcessTraceWriter()
{
    // A function-local static is built on first use with thread-safe initialisation, so every
    // thread shares the one mutex and flag.
    static TTraceWriter writer;
    return writer;
}

}  // namespace

std::string TraceFilePath()
{
    return DesktopFolder() + ApplicationTitle() + "-trace.txt";
}

void TTraceWriter::WriteHeader(const std::string& path)
{
    std::lock_guard lock(mutex_);
    Put(path, std::string(ApplicationTitle()) + " TRACE FILE\n\n", true);
}

void TTraceWriter::Write(const std::string& path, const std::string& message)
{
    std::lock_guard lock(mutex_);
    Put(path, utf8::EscapeInvalidBytes(message), !writtenThisRun_);
}

void TTraceWriter::Put(const std::string& path, const std::string& text, bool truncate)
{
    // Set before the open, so a run's first write counts even when the file cannot be opened, and
    // later writes append.
    writtenThisRun_ = true;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return;
    posix::WriteAll(fd, text);
    ::close(fd);
}

void WriteTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = FormatTextV(kTraceMessageBytes, format, args);
    va_end(args);
    ProcessTraceWriter().Write(TraceFilePath(), message);
}

void WriteTrace()
{
    ProcessTraceWriter().WriteHeader(TraceFilePath());
}

}  // namespace kivUtil
