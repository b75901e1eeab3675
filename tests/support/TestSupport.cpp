/*
 * Implements the shared test helpers with POSIX calls and std::filesystem. Scratch folders are
 * made by mkdtemp and removed recursively, and guards put back an environment variable or the file
 * size limit. There are byte and file-time helpers and a listing of the sample photos. RunCommand
 * forks and execs a program and catches its output in temporary files. Loading this file also
 * points XDG_STATE_HOME at a scratch folder of its own for the whole process. Status and SetTimes
 * report failures through gtest, so they belong inside tests.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

// mkdtemp replaces the six X's in place and creates the folder with mode 0700. The string's buffer
// is writable through data() since C++17.
ScratchDir::ScratchDir()
{
    std::string pattern = (fs::temp_directory_path() / "lumitag-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

// Every error goes into ec, so the destructor never throws. The permission loop stops at the first
// error of the iteration, and remove_all then does what it can.
ScratchDir::~ScratchDir()
{
    std::error_code ec;
    // Tests may leave read-only files or folders behind; make them removable.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

namespace {

// Every test program keeps the undo journal of what it changes in a scratch
// state folder of its own, never in the user's, and the programs it starts
// inherit it.
struct ScratchStateHome {
    ScratchDir folder;
    ScratchStateHome() { setenv("XDG_STATE_HOME", folder.path().c_str(), 1); }
};
// A namespace-scope object, so its constructor runs as the program starts, before any test. setenv
// also passes the folder on to every program a test starts. The folder is removed at exit.
const ScratchStateHome scratchStateHome;

}  // namespace

// Records whether the variable existed, so the destructor can unset it rather than leave it set to
// an empty value.
ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name)
{
    if (const char* saved = std::getenv(name)) {
        wasSet_ = true;
        saved_ = saved;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (wasSet_)
        setenv(name_.c_str(), saved_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// directory_iterator gives entries in no set order and skips "." and "..", so the names are sorted
// to make results comparable. It throws when the folder cannot be opened.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only the soft limit is lowered; the hard limit is kept as it was, so the destructor can raise
// the soft one back.
ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long long bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("cannot read the file size limit");
    savedCurrent_ = limit.rlim_cur;
    savedMaximum_ = limit.rlim_max;
    // The old handler is saved so the destructor puts back what the process had, not the default.
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("cannot lower the file size limit");
}

// The limit is restored before the handler, so once SIGXFSZ may end the process again, no write
// can reach the lowered limit.
ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    const rlimit saved{static_cast<rlim_t>(savedCurrent_), static_cast<rlim_t>(savedMaximum_)};
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler_);
}

// tm_isdst = -1 lets mktime decide whether summer time applied on that day. Out-of-range fields
// are normalised, so month 13 becomes January of the next year. For example, 2021-01-01 00:00:00
// in a UTC zone gives 1609459200.
long long LocalSeconds(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local));
}

// UTIME_OMIT leaves the access time as it is; the modification time is set to whole seconds.
bool SetModificationTime(const std::string& path, int year, int month, int day, int hour, int minute, int second)
{
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(LocalSeconds(year, month, day, hour, minute, second)), 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// A missing file gives an empty vector: the stream fails, so the iterator starts at its end.
std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// trunc empties an existing file first. The stream state checked afterwards covers a failed open
// as well as a failed write.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// An existing target is overwritten. Owner read and write are added so that a copy of a read-only
// sample can be changed, and ScratchDir can later remove it.
void CopyFile(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

// The error_code form turns a permission error into false instead of an exception.
bool FileExists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// An unset or empty variable, or a path that is not a folder, gives "", which
// LUMITAG_REQUIRE_SAMPLES takes as absent. A "/" is added so that file names can be appended.
std::string SamplesDir()
{
    const char* dir = std::getenv("LUMITAG_SAMPLES_DIR");
    if (!dir || !*dir)
        return {};
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return {};
    std::string path = dir;
    if (path.back() != '/')
        path += '/';
    return path;
}

// Extensions are compared in lower case, so ".JPG" and ".Jpeg" count too. Sorting gives the tests
// a stable order.
std::vector<std::string> SampleFiles()
{
    std::vector<std::string> files;
    const std::string dir = SamplesDir();
    if (dir.empty())
        return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg"))
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Reads until end of file; a failed read ends the text where it stopped.
static std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Output and errors go to two temporary files rather than pipes, so a talkative child never blocks
// on a full pipe while the parent waits. The files are read after waitpid.
CommandResult RunCommand(const std::vector<std::string>& argv)
{
    CommandResult result;
    char outName[] = "/tmp/lumitag-cmd-out-XXXXXX";
    char errName[] = "/tmp/lumitag-cmd-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0)
        return result;
    pid_t pid = fork();
    // In the child, descriptors 1 and 2 now refer to the temporary files. execvp searches PATH for
    // argv[0], and 127 marks a program that could not be started, as a shell does.
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // A failed fork or a child ended by a signal leaves status at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    // The child wrote through the same open file descriptions, so their offsets are at the end and
    // must be rewound before reading.
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.output = ReadAll(outFd);
    result.errors = ReadAll(errFd);
    close(outFd);
    close(errFd);
    unlink(outName);
    unlink(errName);
    return result;
}

// command -v is the shell's own lookup, so shell builtins count as well as programs on PATH.
bool HaveProgram(const std::string& name)
{
    return RunCommand({"sh", "-c", "command -v " + name + " >/dev/null"}).status == 0;
}

// EXPECT rather than ASSERT, so the function can return a value. On failure the zeroed stat comes
// back and the test goes on.
struct stat Status(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

// An ASSERT failure returns from SetTimes only; the calling test goes on unless it checks for
// fatal failures.
void SetTimes(const std::string& path, timespec access, timespec modification)
{
    const timespec times[2] = {access, modification};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

}  // namespace testsupport
