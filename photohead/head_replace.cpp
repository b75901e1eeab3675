#include "photohead/head_replace.h"

#include "photohead/segment_walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace photohead {

namespace {

// The reason a failed system call gives.
write_failure failure_of(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return write_failure::permission_denied;
    case ENAMETOOLONG: return write_failure::name_too_long;
    case ENOSPC:
    case EDQUOT: return write_failure::no_space;
    case EFBIG: return write_failure::file_too_large;
    case ENOENT:
    case ESTALE: return write_failure::changed_meanwhile;
    default: return write_failure::system_error;
    }
}

bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_time(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What a swap leaves unchanged of the file it swaps out: all but the change
// time, which the rename itself sets.
bool same_but_change_time(const struct stat& a, const struct stat& b)
{
    return same_inode(a, b) && a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim);
}

bool holds(int fd, const std::vector<std::uint8_t>& expected)
{
    std::vector<std::uint8_t> now(expected.size());
    return file_source(fd).read_at(0, now.data(), now.size()) && now == expected;
}

// Every byte written at `at`, or false with errno set.
bool write_at(int fd, const std::uint8_t* data, std::size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        at += written;
    }
    return true;
}

// What a copy through this process holds at a time: memory stays the same
// for a photo of any size.
constexpr std::size_t copy_chunk = std::size_t{1} << 20;

// A copy of file ranges that keeps what the kernel can do itself with it.
class range_copy {
public:
    // Copies `size` bytes of `from` at `from_at` to `to` at `to_at`. The
    // source's holes are skipped, or with punch_holes made holes in `to`
    // (whose old bytes there must go); its data is copied by the kernel (a
    // file system that shares extents shares them) or, where the kernel
    // cannot, through one chunk of memory.
    bool copy(int from, off_t from_at, off_t size, int to, off_t to_at, bool punch_holes)
    {
        struct stat status {};
        if (::fstat(from, &status) != 0)
            return false;
        const off_t end = from_at + size;
        if (status.st_size < end) {
            errno = ESTALE;  // shorter than when it was checked
            return false;
        }
        for (off_t at = from_at; at < end;) {
            off_t data = ::lseek(from, at, SEEK_DATA);
            if (data < 0 && no_hole_map(errno))  // every byte counts as data
                return copy_data(from, at, end - at, to, to_at + (at - from_at));
            if (data < 0 && errno != ENXIO)
                return false;
            data = data < 0 ? end : std::min(data, end);  // ENXIO: a hole up to the end
            if (data > at && punch_holes && !make_hole(to, to_at + (at - from_at), data - at))
                return false;
            if (data == end)
                break;
            off_t hole = ::lseek(from, data, SEEK_HOLE);
            if (hole < 0 && !no_hole_map(errno))
                return false;
            if (hole < 0)
                hole = end;
            hole = std::min(std::max(hole, data + 1), end);
            if (!copy_data(from, data, hole - data, to, to_at + (data - from_at)))
                return false;
            at = hole;
        }
        return true;
    }

private:
    // A file system that cannot tell its holes.
    static bool no_hole_map(int error) { return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS; }

    bool copy_data(int from, off_t from_at, off_t size, int to, off_t to_at)
    {
        while (size > 0) {
            const auto step = static_cast<std::size_t>(std::min<off_t>(size, off_t{1} << 30));
            ssize_t copied = -1;
            if (in_kernel_) {
                off_t in = from_at, out = to_at;
                copied = ::copy_file_range(from, &in, to, &out, step, 0);
                if (copied < 0 && errno == EINTR)
                    continue;
                if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
                    in_kernel_ = false;
                else if (copied < 0)
                    return false;
            }
            if (!in_kernel_) {
                if (!chunk_)
                    chunk_.reset(new std::uint8_t[copy_chunk]);
                const std::size_t part = std::min(step, copy_chunk);
                if (!file_source(from).read_at(from_at, chunk_.get(), part) || !write_at(to, chunk_.get(), part, to_at))
                    return false;
                copied = static_cast<ssize_t>(part);
            }
            if (copied == 0) {
                errno = ESTALE;  // shorter than when it was checked
                return false;
            }
            from_at += copied;
            to_at += copied;
            size -= copied;
        }
        return true;
    }

    // Old bytes of `fd` in the range give way to zeros, as a hole where the
    // file system has them.
    bool make_hole(int fd, off_t at, off_t size)
    {
        if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, size) == 0)
            return true;
        if (errno != EOPNOTSUPP && errno != ENOSYS)
            return false;
        if (!zeros_)
            zeros_.reset(new std::uint8_t[copy_chunk]());
        while (size > 0) {
            const auto part = static_cast<std::size_t>(std::min<off_t>(size, copy_chunk));
            if (!write_at(fd, zeros_.get(), part, at))
                return false;
            at += static_cast<off_t>(part);
            size -= static_cast<off_t>(part);
        }
        return true;
    }

    bool in_kernel_ = true;
    std::unique_ptr<std::uint8_t[]> chunk_;
    std::unique_ptr<std::uint8_t[]> zeros_;
};

// The file that is really replaced: a symbolic link is written through to
// its target, so the link itself stays.
bool resolve_destination(const std::string& path, std::string& target)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        target = path;
        return true;
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return false;
    target = resolved;
    return true;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// "." + base name + infix + six random characters, the base name cut (at a
// character boundary of UTF-8) so that the whole fits NAME_MAX.
std::string temporary_pattern(const std::string& destination)
{
    const std::size_t slash = destination.rfind('/');
    std::string base = slash == std::string::npos ? destination : destination.substr(slash + 1);
    const std::size_t room = NAME_MAX - 1 - std::strlen(temporary_file_infix) - 6;
    if (base.size() > room) {
        std::size_t cut = room;
        while (cut > 1 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    return folder_of(destination) + "." + base + temporary_file_infix + "XXXXXX";
}

// Whether a folder entry is named like a temporary file of a writer.
bool is_temporary_name(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t infix = std::strlen(temporary_file_infix);
    return name[0] == '.' && length >= 1 + infix + 6 &&
           std::strncmp(name + length - 6 - infix, temporary_file_infix, infix) == 0;
}

// Permission bits a newly created file gets; read without changing the
// process's umask, which other threads may rely on.
mode_t new_file_mode()
{
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

// Holds SIGINT, SIGTERM and SIGHUP on this thread while the destination
// changes, so that a handler that removes temporary files never runs between
// the steps of a commit.
class signals_held {
public:
    signals_held()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
    }
    ~signals_held() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t saved_;
};

// Takes Lumitag's advisory write lock on an open file; waits for another
// writer of the same file to finish.
bool lock_for_writing(int fd)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// The temporary file: locked while it exists (so that no other writer takes
// it for a leftover), removed on every exit unless committed.
class temporary_file {
public:
    temporary_file(const std::string& destination, write_observer* observer) : observer_(observer)
    {
        // A cleaner that took the name for a leftover between its creation
        // and its lock removed it: then another name.
        for (int attempt = 0; attempt < 8 && !handle_; ++attempt) {
            path_ = temporary_pattern(destination);
            {
                // The observer learns of the file before a signal can end the process.
                const signals_held held;
                handle_.reset(::mkostemp(path_.data(), O_CLOEXEC));
                if (!handle_) {
                    path_.clear();
                    return;
                }
                if (observer_)
                    observer_->created(path_);
            }
            struct stat opened {}, named {};
            if (lock_for_writing(handle_.get()) && ::fstat(handle_.get(), &opened) == 0 &&
                ::lstat(path_.c_str(), &named) == 0 && same_inode(opened, named))
                return;
            handle_.reset();
            forget();
        }
    }
    ~temporary_file() { remove(); }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    bool is_open() const { return static_cast<bool>(handle_); }
    int fd() const { return handle_.get(); }

    void remove()
    {
        handle_.reset();
        if (path_.empty())
            return;
        ::unlink(path_.c_str());
        forget();
    }

    // Puts the file in the place of the destination, which must still be the
    // file `expected` (the locked one), and `source` the file as read. An
    // existing destination is exchanged with it, checked, and then removed:
    // a plain rename over an existing file makes some file systems (ext4)
    // push the new data to disk on the spot, which the caller asked to leave
    // out when flush is false, and which fsync has already done when it is
    // true.
    write_failure commit_as(const std::string& destination, const struct stat* expected, int locked,
                            const std::vector<std::uint8_t>* head_read)
    {
        const signals_held held;
        if (expected &&
            ::syscall(SYS_renameat2, AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
            // What was swapped out must be exactly the file that was checked:
            // a file another program put there, or a change it made after the
            // last check, gets its place back.
            struct stat swapped_out {}, locked_now {};
            const bool intact = ::lstat(path_.c_str(), &swapped_out) == 0 && same_inode(swapped_out, *expected) &&
                                ::fstat(locked, &locked_now) == 0 && same_but_change_time(locked_now, *expected) &&
                                (!head_read || holds(locked, *head_read));
            if (!intact) {
                ::syscall(SYS_renameat2, AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE);
                return write_failure::changed_meanwhile;
            }
            ::unlink(path_.c_str());  // now the old content
            forget();
            return write_failure::none;
        }
        if (expected && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return failure_of(errno);
        // No exchange on this file system: an existing destination is
        // replaced, a new one must not appear meanwhile.
        const int done = expected ? ::rename(path_.c_str(), destination.c_str())
                                  : static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, path_.c_str(), AT_FDCWD,
                                                               destination.c_str(), RENAME_NOREPLACE));
        if (done != 0 && !expected && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            if (::link(path_.c_str(), destination.c_str()) != 0)
                return errno == EEXIST ? write_failure::changed_meanwhile : failure_of(errno);
            ::unlink(path_.c_str());
        } else if (done != 0) {
            return errno == EEXIST ? write_failure::changed_meanwhile : failure_of(errno);
        }
        forget();
        return write_failure::none;
    }

private:
    void forget()
    {
        if (observer_)
            observer_->removed(path_);
        path_.clear();
    }

    std::string path_;
    write_observer* observer_;
    fd_guard handle_;
};

// Extended attributes that must travel with the content: those of the user
// namespace and the POSIX ACLs. Others (security.*, trusted.*) are copied
// where the process may write them.
bool must_keep(const char* name)
{
    return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "system.posix_acl_", 17) == 0;
}

bool copy_attributes(int from, int to)
{
    ssize_t list_size = ::flistxattr(from, nullptr, 0);
    if (list_size <= 0)
        return list_size == 0 || errno == ENOTSUP;
    std::vector<char> names(static_cast<std::size_t>(list_size));
    list_size = ::flistxattr(from, names.data(), names.size());
    if (list_size < 0)
        return false;
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + list_size; name += std::strlen(name) + 1) {
        ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size) + 1);
            size = ::fgetxattr(from, name, value.data(), static_cast<std::size_t>(size));
        }
        const bool copied = size >= 0 && ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) == 0;
        if (!copied && must_keep(name))
            return false;
    }
    return true;
}

// Gives the written file the destination's owner and group (false when
// they cannot be given), permission bits (writable by the owner) and
// extended attributes.
bool take_identity(int fd, int destination_fd, const struct stat& destination, bool& owner_kept)
{
    struct stat temporary {};
    if (::fstat(fd, &temporary) != 0)
        return false;
    owner_kept = (destination.st_uid == temporary.st_uid && destination.st_gid == temporary.st_gid) ||
                 ::fchown(fd, destination.st_uid, destination.st_gid) == 0;
    if (!owner_kept)
        return true;
    // The mode after the ACL, which would otherwise take the owner's write
    // permission away again.
    return copy_attributes(destination_fd, fd) && ::fchmod(fd, (destination.st_mode & 07777) | S_IWUSR) == 0;
}

bool set_time_and_flush(int fd, const struct timespec& file_time, bool flush)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, file_time};
    return ::futimens(fd, times) == 0 && (!flush || ::fsync(fd) == 0);
}

// Writes the new content into the destination's own inode, for a file whose
// identity a new inode cannot carry (hard links, another owner). The complete
// new content is already flushed in the temporary file `content`, which
// stays until the destination holds it too. The old content goes to a second
// temporary file first, so that a failure half-way can put it back: both are
// copied range by range, holes kept, in bounded memory.
write_failure write_in_place(const head_replacement& request, const std::string& destination,
                             const struct stat& expected, int content, off_t new_size,
                             const std::vector<std::uint8_t>* head_read, file_identity& written)
{
    if (expected.st_uid == ::geteuid() && !(expected.st_mode & S_IWUSR))
        (void)!::chmod(destination.c_str(), (expected.st_mode & 07777) | S_IWUSR);  // the owner's read-only mark
    fd_guard file(::open(destination.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file)
        return failure_of(errno);
    if (::fstat(file.get(), &opened) != 0 || !same_but_change_time(opened, expected))
        return write_failure::changed_meanwhile;
    if (head_read && !holds(file.get(), *head_read))
        return write_failure::changed_meanwhile;
    const off_t old_size = expected.st_size;
    temporary_file old_content(destination, request.observer);
    range_copy copier;
    if (!old_content.is_open() || !copier.copy(file.get(), 0, old_size, old_content.fd(), 0, false) ||
        ::ftruncate(old_content.fd(), old_size) != 0)
        return failure_of(errno);
    if (request.observer)
        request.observer->reached(write_stage::committing, destination);
    // The last look before the bytes go: a change since the old content was
    // copied is left alone.
    if (::fstat(file.get(), &opened) != 0 || !same_but_change_time(opened, expected))
        return write_failure::changed_meanwhile;
    // Space first, so that the overwrite cannot run out of it half-way.
    if (::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, new_size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return failure_of(errno);

    // Only the owner may set the time: another user's file that this one
    // may write gets the time of the write.
    const bool owner = expected.st_uid == ::geteuid() || ::geteuid() == 0;
    const signals_held held;
    if (copier.copy(content, 0, new_size, file.get(), 0, true) && ::ftruncate(file.get(), new_size) == 0 &&
        (owner ? set_time_and_flush(file.get(), request.file_time, request.flush)
               : (!request.flush || ::fsync(file.get()) == 0)) &&
        ::fstat(file.get(), &opened) == 0) {
        written = identity_of(opened);
        return write_failure::none;
    }
    const int error = errno;
    if (copier.copy(old_content.fd(), 0, old_size, file.get(), 0, true))
        (void)!::ftruncate(file.get(), old_size);
    const struct timespec old_times[2] = {{0, UTIME_OMIT}, expected.st_mtim};
    ::futimens(file.get(), old_times);
    return failure_of(error);
}

}  // namespace

bool fd_guard::reset(int fd) noexcept
{
    bool closed_cleanly = true;
    if (fd_ >= 0)
        closed_cleanly = ::close(fd_) == 0;
    fd_ = fd;
    return closed_cleanly;
}

bool file_identity::operator==(const file_identity& other) const
{
    return device == other.device && inode == other.inode && size == other.size && same_time(modified, other.modified) &&
           same_time(changed, other.changed);
}

file_identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), status.st_mtim, status.st_ctim};
}

void remove_stale_temporaries(const std::string& folder)
{
    DIR* entries = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!entries)
        return;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(entries))
        if (is_temporary_name(entry->d_name))
            candidates.push_back(entry->d_name);
    ::closedir(entries);
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : candidates) {
        const std::string path = prefix + name;
        fd_guard file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat opened {}, named {};
        // A running writer holds the lock on its temporary file.
        if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
            same_inode(opened, named))
            ::unlink(path.c_str());
    }
}

replace_result replace_head(const head_replacement& request, const std::vector<std::uint8_t>& head)
{
    replace_result result;
    const auto fail = [&result](write_failure failure, int error = 0) {
        result.failure = failure;
        result.error_number = failure == write_failure::changed_meanwhile ? 0 : error;
        return result;
    };
    const auto reached = [&request](write_stage stage, const std::string& destination) {
        if (request.observer)
            request.observer->reached(stage, destination);
    };

    reached(write_stage::starting, request.destination);
    // The file that was read: image data comes from it and from nothing
    // else; a file that vanished is not created again.
    fd_guard source(::open(request.source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat source_status {};
    if (!source || ::fstat(source.get(), &source_status) != 0)
        return fail(errno == ENOENT ? write_failure::changed_meanwhile : failure_of(errno), errno);
    if (!S_ISREG(source_status.st_mode))
        return fail(write_failure::not_regular_file);

    std::string destination;
    if (!resolve_destination(request.destination, destination))
        return fail(failure_of(errno), errno);
    struct stat destination_status {};
    fd_guard destination_file;
    int locked = source.get();
    const bool replacing = ::stat(destination.c_str(), &destination_status) == 0;
    if (replacing) {
        if (!S_ISREG(destination_status.st_mode))
            return fail(write_failure::not_regular_file);
        if (!same_inode(destination_status, source_status)) {
            destination_file.reset(::open(destination.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!destination_file || ::fstat(destination_file.get(), &destination_status) != 0)
                return fail(failure_of(errno), errno);
            locked = destination_file.get();
        }
        // Only the owner's own read-only mark is cleared.
        if (destination_status.st_uid != ::geteuid() && ::faccessat(AT_FDCWD, destination.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(write_failure::permission_denied, EACCES);
    } else if (errno != ENOENT) {
        return fail(failure_of(errno), errno);
    }
    if (replacing && !lock_for_writing(locked))
        return fail(failure_of(errno), errno);

    // Under the lock: both files must still be what they were.
    const auto source_unchanged = [&] {
        return ::fstat(source.get(), &source_status) == 0 && identity_of(source_status) == request.expected;
    };
    const auto destination_in_place = [&] {
        struct stat now {};
        return ::fstat(locked, &destination_status) == 0 && ::stat(destination.c_str(), &now) == 0 &&
               same_inode(now, destination_status) && destination_status.st_nlink != 0;
    };
    if (!source_unchanged() || request.image_data_at > source_status.st_size || request.image_data_at < 0)
        return fail(write_failure::changed_meanwhile);
    if (replacing && !destination_in_place())
        return fail(write_failure::changed_meanwhile);
    // The head as it is now, under the lock: what the swap takes out must
    // still hold it. A caller that kept the head it read has it compared too.
    std::vector<std::uint8_t> head_now;
    const std::vector<std::uint8_t>* head_read = nullptr;
    if (locked == source.get()) {
        head_now.resize(static_cast<std::size_t>(request.image_data_at));
        if (!file_source(source.get()).read_at(0, head_now.data(), head_now.size()))
            return fail(write_failure::changed_meanwhile);
        head_read = &head_now;
    }
    if (request.expected_head && (request.expected_head->size() != static_cast<std::size_t>(request.image_data_at) ||
                                  !(head_read ? *head_read == *request.expected_head : holds(source.get(), *request.expected_head))))
        return fail(write_failure::changed_meanwhile);
    reached(write_stage::checked, destination);

    if (request.remove_stale_temporaries)
        remove_stale_temporaries(folder_of(destination));
    const off_t image_size = source_status.st_size - request.image_data_at;
    const off_t new_size = static_cast<off_t>(head.size()) + image_size;

    temporary_file output(destination, request.observer);
    if (!output.is_open())
        return fail(failure_of(errno), errno);
    const auto write_content = [&] {
        range_copy copier;
        const auto image_at = static_cast<off_t>(head.size());
        // With an observer, the copy stops half way to tell it.
        const off_t first = request.observer ? image_size / 2 : image_size;
        if (!write_at(output.fd(), head.data(), head.size(), 0) ||
            !copier.copy(source.get(), request.image_data_at, first, output.fd(), image_at, false))
            return false;
        reached(write_stage::copying, destination);
        return copier.copy(source.get(), request.image_data_at + first, image_size - first, output.fd(),
                           image_at + first, false) &&
               ::ftruncate(output.fd(), new_size) == 0;  // a hole at the end
    };
    const auto patch_file = [&] {
        if (request.image_data_patches)
            for (const image_data_patch& patch : *request.image_data_patches)
                if (patch.offset + patch.bytes.size() > static_cast<std::uint64_t>(image_size) ||
                    !write_at(output.fd(), patch.bytes.data(), patch.bytes.size(),
                              static_cast<off_t>(head.size() + patch.offset)))
                    return false;
        return true;
    };
    bool owner_kept = true;
    const bool written =
        write_content() && patch_file() &&
        (replacing ? take_identity(output.fd(), locked, destination_status, owner_kept)
                   : ::fchmod(output.fd(), new_file_mode()) == 0) &&
        set_time_and_flush(output.fd(), request.file_time, request.flush);
    if (!written)
        return fail(failure_of(errno), errno);
    // The image data copied must be the data of the file as read.
    if (!source_unchanged())
        return fail(write_failure::changed_meanwhile);

    write_failure committed;
    if (replacing && (destination_status.st_nlink > 1 || !owner_kept)) {
        committed = write_in_place(request, destination, destination_status, output.fd(), new_size, head_read,
                                   result.written);
        output.remove();
    } else {
        // The last check before the swap; what lands after it is caught by
        // the check of what the swap took out.
        if (!source_unchanged() || (replacing && !destination_in_place()))
            return fail(write_failure::changed_meanwhile);
        reached(write_stage::committing, destination);
        committed = output.commit_as(destination, replacing ? &destination_status : nullptr, locked, head_read);
        struct stat now {};
        if (committed == write_failure::none && ::fstat(output.fd(), &now) == 0)
            result.written = identity_of(now);
    }
    if (committed != write_failure::none)
        return fail(committed, errno);
    result.folder = folder_of(destination);
    if (request.flush && request.flush_folder)
        flush_folder_of(result.folder);
    return result;
}

bool flush_folder_of(const std::string& folder)
{
    fd_guard handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return handle && ::fsync(handle.get()) == 0;
}

}  // namespace photohead
