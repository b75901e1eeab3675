// Rewriting a JPEG file as a compare-and-swap: the new segments are built in
// memory, written with the file's image data to a hidden temporary file
// beside the destination, and put in the destination's place only while the
// destination is still the file that was read. Lumitag's writers serialise
// on an advisory lock of the destination. A failure at any step leaves the
// destination as it was.
#include "exif/exif_internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using write_failure = Texif_stl::write_failure;
using fd_guard = Texif_stl::file_handle_auto_close;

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

// Bytes held without zero-filling them first: image data can be megabytes.
struct byte_buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

bool read_at(int fd, std::int64_t from, std::size_t size, byte_buffer& data)
{
    data.size = size;
    data.bytes.reset(new std::uint8_t[size ? size : 1]);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data.bytes.get() + done, size - done,
                                    static_cast<off_t>(from + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = ESTALE;  // shorter than when it was checked
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Appends `size` bytes of `from`, starting at offset `at`, to `to` at its
// current offset, copied by the kernel: megabytes of image data never pass
// through this process, and a file system that shares extents shares them.
// False with `unsupported` set when the file system cannot copy this way and
// nothing was copied; then the caller copies through memory.
bool copy_in_kernel(int from, std::int64_t at, std::size_t size, int to, bool& unsupported)
{
    unsupported = false;
    off_t in = static_cast<off_t>(at);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t copied = ::copy_file_range(from, &in, to, nullptr, size - done, 0);
        if (copied > 0) {
            done += static_cast<std::size_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied == 0) {
            errno = ESTALE;  // shorter than when it was checked
            return false;
        }
        unsupported = done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL);
        return false;
    }
    return true;
}

// The segments, then the image data, every byte accounted for, from the
// file's current offset or, with at >= 0, from that offset.
bool write_all(int fd, const std::vector<std::uint8_t>& segments, const byte_buffer& image_data, off_t at = -1)
{
    struct iovec parts[2] = {{const_cast<std::uint8_t*>(segments.data()), segments.size()},
                             {image_data.bytes.get(), image_data.size}};
    struct iovec* next = parts;
    int remaining = 2;
    while (remaining > 0) {
        if (next->iov_len == 0) {
            ++next;
            --remaining;
            continue;
        }
        const ssize_t written = at >= 0 ? ::pwritev(fd, next, remaining, at) : ::writev(fd, next, remaining);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        if (at >= 0)
            at += written;
        std::size_t done = static_cast<std::size_t>(written);
        while (remaining > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --remaining;
        }
        if (remaining > 0) {
            next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

// Changes the image data as written, in the file at `image_data_at` or in
// memory: a trailer's offsets that follow the new head.
bool apply_patches(const std::vector<Texif_stl::image_data_patch>& patches, int fd, off_t image_data_at)
{
    for (const Texif_stl::image_data_patch& patch : patches)
        if (::pwrite(fd, patch.bytes.data(), patch.bytes.size(), image_data_at + static_cast<off_t>(patch.offset)) !=
            static_cast<ssize_t>(patch.bytes.size()))
            return false;
    return true;
}

void apply_patches(const std::vector<Texif_stl::image_data_patch>& patches, byte_buffer& image_data)
{
    for (const Texif_stl::image_data_patch& patch : patches)
        if (patch.offset + patch.bytes.size() <= image_data.size)
            std::copy(patch.bytes.begin(), patch.bytes.end(), image_data.bytes.get() + patch.offset);
}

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
    const std::size_t room = NAME_MAX - 1 - std::strlen(Texif_stl::temporary_file_infix) - 6;
    if (base.size() > room) {
        std::size_t cut = room;
        while (cut > 1 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    return folder_of(destination) + "." + base + Texif_stl::temporary_file_infix + "XXXXXX";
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

// The temporary file: removed on every exit unless committed.
class temporary_file {
public:
    temporary_file(const std::string& destination, Texif_stl::temporary_file_observer* observer)
        : path_(temporary_pattern(destination)), observer_(observer)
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
    ~temporary_file() { remove(); }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    bool is_open() const { return static_cast<bool>(handle_); }
    int fd() const { return handle_.get(); }
    bool close() { return handle_.reset(); }

    void remove()
    {
        handle_.reset();
        if (path_.empty())
            return;
        ::unlink(path_.c_str());
        forget();
    }

    // Puts the file in the place of destination, which must still be the
    // file `expected`. An existing destination is exchanged with it, checked,
    // and then removed: a plain rename over an existing file makes some file
    // systems (ext4) push the new data to disk on the spot, which the caller
    // asked to leave out when flush_to_disk is false, and which fsync has
    // already done when it is true.
    write_failure commit_as(const std::string& destination, const struct stat* expected)
    {
        const signals_held held;
        if (expected &&
            ::syscall(SYS_renameat2, AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat swapped_out {};
            if (::lstat(path_.c_str(), &swapped_out) == 0 && !same_inode(swapped_out, *expected)) {
                // Another program put a file there after the check: give it
                // its place back.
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
    Texif_stl::temporary_file_observer* observer_;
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

void flush_folder(const std::string& path)
{
    fd_guard folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
}

// Takes Lumitag's advisory write lock on an open file; waits for another
// writer of the same file to finish.
bool lock_for_writing(int fd)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Writes the new content into the destination's own inode, for a file whose
// identity a new inode cannot carry (hard links, another owner). The complete
// new content is already flushed in the temporary file, which stays until
// the destination holds it too; on a failure the old bytes are put back.
write_failure write_in_place(const std::string& destination, const struct stat& expected,
                             const std::vector<std::uint8_t>& segments, const byte_buffer& image_data,
                             const struct timespec& file_time, bool flush)
{
    if (expected.st_uid == ::geteuid() && !(expected.st_mode & S_IWUSR))
        (void)!::chmod(destination.c_str(), (expected.st_mode & 07777) | S_IWUSR);  // the owner's read-only mark
    fd_guard file(::open(destination.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file)
        return failure_of(errno);
    if (::fstat(file.get(), &opened) != 0 || !same_inode(opened, expected))
        return write_failure::changed_meanwhile;
    const std::size_t new_size = segments.size() + image_data.size;
    byte_buffer old_content;
    if (!read_at(file.get(), 0, static_cast<std::size_t>(expected.st_size), old_content))
        return failure_of(errno);
    // Space first, so that the overwrite cannot run out of it half-way.
    if (::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(new_size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return failure_of(errno);

    // Only the owner may set the time: another user's file that this one
    // may write gets the time of the write.
    const bool owner = expected.st_uid == ::geteuid() || ::geteuid() == 0;
    const signals_held held;
    if (write_all(file.get(), segments, image_data, 0) && ::ftruncate(file.get(), static_cast<off_t>(new_size)) == 0 &&
        (owner ? set_time_and_flush(file.get(), file_time, flush) : (!flush || ::fsync(file.get()) == 0)))
        return write_failure::none;
    const int error = errno;
    const std::vector<std::uint8_t> none;
    if (write_all(file.get(), none, old_content, 0))
        (void)!::ftruncate(file.get(), static_cast<off_t>(old_content.size));
    const struct timespec old_times[2] = {{0, UTIME_OMIT}, expected.st_mtim};
    ::futimens(file.get(), old_times);
    return failure_of(error);
}

}  // namespace

bool Texif_stl::file_identity::operator==(const file_identity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

bool Texif_stl::has_exif_carrier() const
{
    for (const marker& segment : markers)
        if (segment.code == marker_app1 && segment.is_exif)
            return true;
    return false;
}

bool Texif_stl::build_segments(std::vector<std::uint8_t>& out)
{
    std::size_t estimate = 0;
    for (const marker& segment : markers)
        estimate += 4 + (segment.is_exif && segment.code == marker_app1 ? 4096 : segment.data.size());
    out.reserve(estimate);
    std::vector<std::size_t> positions;
    positions.reserve(markers.size());
    for (marker& segment : markers) {
        positions.push_back(out.size());
        motorola = true;
        if (segment.code == marker_app1 && segment.is_exif) {
            generate_exif_data(segment.data);
            if (segment.data.size() > max_segment_payload) {
                trace("   EXIF block of %d bytes does not fit one segment: nothing written\n",
                      static_cast<int>(segment.data.size()));
                last_write.block_size = segment.data.size();
                return false;
            }
        }
        const bool bare_code = segment.code == marker_soi || segment.code == marker_eoi || segment.code == marker_sos;
        trace("Writing marker %04x size = %d hasData = %d\n", segment.code, static_cast<int>(segment.data.size()),
              bare_code ? 0 : 1);
        motorola = true;
        put_u16(out, segment.code);
        if (bare_code && segment.data.empty())
            continue;
        // A raw payload of 65534 or 65535 bytes came from a length field of
        // 0 or 1; the 16-bit sum gives that field back unchanged.
        put_u16(out, static_cast<std::uint16_t>(segment.data.size() + 2));
        out.insert(out.end(), segment.data.begin(), segment.data.end());
    }
    follow_image_data(out, positions);
    return true;
}

bool Texif_stl::write_jpeg(const std::string& path)
{
    last_write = {};
    const auto fail = [this](write_failure failure, int error = 0) {
        last_write.failure = failure;
        last_write.error_number = error;
        if (failure != write_failure::block_too_large && failure != write_failure::nothing_to_write)
            trace("   Writing %s failed: %s\n", file_name.c_str(),
                  error ? std::strerror(error) : "the file changed since it was read");
        return false;
    };
    if (markers.empty() || markers.front().code != marker_soi || sos_position <= 0) {
        trace("No JPEG file was read completely: nothing to write\n");
        return fail(write_failure::nothing_to_write);
    }
    // A change to the IFD tree with no segment to carry it would be lost.
    if (modified && !has_exif_carrier()) {
        trace("The EXIF segment could not be read, so the changes cannot be written\n");
        return fail(write_failure::nothing_to_write);
    }

    // The file that was read: image data comes from it and from nothing
    // else; a file that vanished is not created again.
    fd_guard source(::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat source_status {};
    if (!source || ::fstat(source.get(), &source_status) != 0)
        return fail(errno == ENOENT ? write_failure::changed_meanwhile : failure_of(errno), errno);
    if (!S_ISREG(source_status.st_mode))
        return fail(write_failure::not_regular_file);

    std::string destination;
    if (!resolve_destination(path, destination))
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
    struct stat now {};
    if (::fstat(source.get(), &source_status) != 0 || !(identity_of(source_status) == source_identity))
        return fail(write_failure::changed_meanwhile);
    if (replacing) {
        if (::fstat(locked, &destination_status) != 0 || ::stat(destination.c_str(), &now) != 0 ||
            !same_inode(now, destination_status) || destination_status.st_nlink == 0)
            return fail(write_failure::changed_meanwhile);
    }

    trace("Writing file %s\n", path.c_str());
    std::vector<std::uint8_t> segments;
    if (!build_segments(segments))
        return fail(write_failure::block_too_large);
    const auto image_size = static_cast<std::size_t>(source_status.st_size - sos_position);
    byte_buffer image_data;  // read only where the kernel cannot copy it
    const auto read_image_data = [&] {
        return image_data.bytes || read_at(source.get(), sos_position, image_size, image_data);
    };

    temporary_file output(destination, temporary_files);
    if (!output.is_open())
        return fail(failure_of(errno), errno);
    const auto write_content = [&] {
        const byte_buffer none;
        bool unsupported = false;
        if (!write_all(output.fd(), segments, none))
            return false;
        if (copy_in_kernel(source.get(), sos_position, image_size, output.fd(), unsupported))
            return true;
        return unsupported && read_image_data() && write_all(output.fd(), {}, image_data);
    };
    bool owner_kept = true;
    const bool written =
        write_content() && apply_patches(image_data_patches, output.fd(), static_cast<off_t>(segments.size())) &&
        (replacing ? take_identity(output.fd(), locked, destination_status, owner_kept)
                   : ::fchmod(output.fd(), new_file_mode()) == 0) &&
        set_time_and_flush(output.fd(), file_time, flush_to_disk);
    if (!written)
        return fail(failure_of(errno), errno);

    write_failure committed;
    if (replacing && (destination_status.st_nlink > 1 || !owner_kept)) {
        if (!read_image_data())
            return fail(failure_of(errno), errno);
        apply_patches(image_data_patches, image_data);
        committed = write_in_place(destination, destination_status, segments, image_data, file_time, flush_to_disk);
        output.remove();
    } else {
        committed = output.close() ? output.commit_as(destination, replacing ? &destination_status : nullptr)
                                   : failure_of(errno);
    }
    if (committed != write_failure::none)
        return fail(committed, committed == write_failure::changed_meanwhile ? 0 : errno);
    if (flush_to_disk)
        flush_folder(destination);
    modified = false;
    return true;
}

Texif_stl::file_identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), status.st_mtim, status.st_ctim};
}
