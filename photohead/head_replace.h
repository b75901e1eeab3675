// The one way Lumitag replaces a photo's head (its bytes before the image
// data): the EXIF engine's write, undo and the roll back of a batch cut
// short all go through replace_head.
//
// A replacement is a compare-and-swap on what was read. The caller names the
// file it read and the identity it had then (device, inode, size,
// modification and change times) and, when it kept them, the head bytes it
// read. Under Lumitag's advisory lock the file must still be that file; the
// new head and the file's image data (copied by the kernel where it can,
// holes kept, in bounded memory) go to a hidden temporary file beside it;
// the source is checked again after the copy and just before the swap; the
// swap exchanges the names, and the file swapped out is checked once more
// (same inode, size and modification time, and head bytes when given), the
// swap undone otherwise. A file whose identity a new inode cannot carry
// (hard links, another owner) is rewritten in place, its old content kept
// in a second temporary file until the new one is whole.
// Any failure leaves the photo as it was, or as another program made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <vector>

namespace photohead {

// What tells a file as read from any later state of it: another program's
// write changes the size, the change time or (a rename) the inode.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    struct timespec modified {};
    struct timespec changed {};
    bool operator==(const file_identity& other) const;
};
file_identity identity_of(const struct stat& status);

// Why a replacement (or the engine's write around it) failed.
enum class write_failure {
    none,
    nothing_to_write,   // no JPEG read completely, or changes without an EXIF segment
    block_too_large,    // the generated EXIF block exceeds what one segment holds
    not_regular_file,
    permission_denied,  // neither owned nor writable, or the folder refuses
    changed_meanwhile,  // the file is no longer the one read, or it vanished
    name_too_long,
    no_space,
    file_too_large,     // the process's file-size limit
    system_error,       // see error_number
};

// Points of a replacement where a test may act as another program would.
enum class write_stage {
    starting,    // nothing checked yet: the caller has read the photo
    checked,     // the lock is held and the source is still what was read
    copying,     // half of the image data is in the temporary file
    committing,  // the new file is complete and checked, just before the swap
};

// Told the path of each temporary file while it exists, so that a process
// can remove it when a signal ends it. Called on the writing thread;
// removed() comes after the file is gone or renamed.
struct write_observer {
    virtual ~write_observer() = default;
    virtual void created(const std::string& path) = 0;
    virtual void removed(const std::string& path) = 0;
    // Each stage as it is reached (a test hook; nothing to do by default).
    virtual void reached(write_stage, const std::string& /*destination*/) {}
};

// Scope guard for a POSIX file descriptor (or none, -1).
class fd_guard {
public:
    explicit fd_guard(int fd = -1) noexcept : fd_(fd) {}
    ~fd_guard() { reset(); }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Closes the held file now; false when close reported an error.
    bool reset(int fd = -1) noexcept;

private:
    int fd_;
};

// Bytes of the image data to write changed, at an offset counted from the
// start of the image data (a trailer's offsets that follow the new head).
struct image_data_patch {
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct head_replacement {
    std::string source;       // the file read; its image data is kept
    std::string destination;  // usually the source; a symbolic link is written through
    file_identity expected;   // the source as read
    std::int64_t image_data_at = 0;  // where the source's image data starts
    // The source's head as read, checked before and after the swap; none
    // leaves the check to the identity.
    const std::vector<std::uint8_t>* expected_head = nullptr;
    const std::vector<image_data_patch>* image_data_patches = nullptr;  // none: kept as they are
    struct timespec file_time {};  // the written file's modification time
    bool flush = true;             // fsync the file and its folder
    // With flush: false leaves the folder to the caller, who flushes it once
    // for many photos (flush_folder_of the result's folder) before it counts
    // their new names as lasting. The content is flushed before the name
    // points at it either way.
    bool flush_folder = true;
    // Removes temporaries killed writers left in the destination's folder.
    bool remove_stale_temporaries = false;
    write_observer* observer = nullptr;  // not owned
};

struct replace_result {
    write_failure failure = write_failure::none;
    int error_number = 0;    // errno of the failing call, 0 when none
    file_identity written;   // the destination as written, after a success
    std::string folder;      // the destination's folder, after a success
};

// Puts `head` followed by the source's image data in the destination's
// place. A destination that does not exist is created, never replaced.
replace_result replace_head(const head_replacement& request, const std::vector<std::uint8_t>& head);

// Temporary files are named "." + base name + this infix + six random
// characters, in the destination's folder; a long base name is shortened so
// that the name fits the file system. The writer holds a lock on its
// temporary file while it exists.
inline constexpr const char* temporary_file_infix = ".lumitag-tmp-";

// Removes the temporary files in the folder that no running writer holds.
void remove_stale_temporaries(const std::string& folder);

// Flushes the folder's entries to disk (fsync); false with errno set when
// that failed.
bool flush_folder_of(const std::string& folder);

}  // namespace photohead
