// A rewrite replaces only the file that was read, keeps what the file system
// holds beside the bytes, and says why when it refuses.
#include "ExifFixtures.h"
#include "support/OtherProgram.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <iostream>
#include <tuple>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace exiftest;
namespace fs = std::filesystem;
using failure = Texif_stl::write_failure;

namespace {

// Each test gets a fresh scratch folder and one shared Texif_stl, doc. Photo makes the file, Edit
// loads it into doc, and ArtistOf checks the result. ArtistOf uses its own reader, so doc's state
// and its modified flag are left alone.
class WriteSafety : public ::testing::Test {
protected:
    // Writes a JPEG with a single JFIF APP0 segment followed by image_bytes bytes of 'x' as image
    // data. An existing file of the same name is overwritten, which lets the loops below reuse
    // "photo.jpg" after each fs::remove.
    std::string Photo(const std::string& name = "photo.jpg", std::size_t image_bytes = 1000)
    {
        const std::string path = scratch.file(name);
        testsupport::WriteBytes(path, Jpeg({App0Jfif()}, Bytes(image_bytes, 'x')));
        return path;
    }
    // Reads the file and changes its Artist, ready for write_jpeg.
    void Edit(const std::string& path, const std::string& artist = "Ann")
    {
        // An ASSERT in a void helper returns only from Edit, not from the test, so the caller
        // carries on even after a failed read.
        ASSERT_TRUE(doc.read_jpeg(path)) << path;
        doc.set_artist(artist);
    }
    // Returns "(unreadable)" when the read fails, so the comparison fails with a readable message.
    // Expected artists in these tests carry the stored trailing zero, e.g. "Ann\0" of 4 bytes.
    std::string ArtistOf(const std::string& path)
    {
        Texif_stl check;
        return check.read_jpeg(path) ? check.get_artist() : "(unreadable)";
    }
    // Used after writes to prove that no temporary file was left behind. The expected lists in
    // these tests are written in sorted order.
    std::vector<std::string> Entries() const { return testsupport::FolderEntries(scratch.path()); }

    testsupport::ScratchDir scratch;
    Texif_stl doc;
};

// On failure it records a non-fatal failure and returns the zeroed struct, so later field checks
// fail instead of reading uninitialised memory.
struct stat StatusOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// Adds count bytes of 't' at the end of the file. O_APPEND puts them after whatever the file holds
// now, without reading it.
void Append(const std::string& path, std::size_t count)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string tail(count, 't');
    ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// Returns "(none)" when getxattr fails: when the attribute is absent, or when its value is longer
// than the 256-byte buffer (ERANGE).
std::string AttributeOf(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(size));
}

// An access ACL in the kernel's xattr form: owner rw, user 4242 r, group r,
// mask r, others r.
std::string AccessAcl()
{
    std::string acl;
    // Stores value little-endian in `bytes` bytes, low byte first. For example, put(4242, 4)
    // yields 0x92, 0x10, 0x00, 0x00.
    const auto put = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(2, 4);  // version
    // The id field of entries that name no particular user or group.
    const std::uint32_t none = 0xFFFFFFFF;
    // Each entry takes 8 bytes: a 2-byte tag, 2-byte permissions (6 = read and write, 4 = read)
    // and a 4-byte id. The five entries give 4 + 5 * 8 = 44 bytes.
    for (const auto& [tag, perm, id] : std::vector<std::tuple<int, int, std::uint32_t>>{
             {0x01, 6, none}, {0x02, 4, 4242}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 4, none}}) {
        put(static_cast<std::uint32_t>(tag), 2);
        put(static_cast<std::uint32_t>(perm), 2);
        put(id, 4);
    }
    return acl;
}

// The process's address space now, in bytes.
std::size_t AddressSpace()
{
    std::size_t kilobytes = 0;
    // The "e" mode flag opens the file close-on-exec. If it cannot be opened, kilobytes stays 0
    // and the result is 0.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmSize: %zu kB", &kilobytes) == 1)
                break;
        std::fclose(status);
    }
    return kilobytes * 1024;
}

// A photo whose image data holds a hole of `hole` bytes: a phone's
// preallocated file, or one a sync client wrote sparse.
Bytes WriteSparsePhoto(const std::string& path, std::size_t hole)
{
    const Bytes bytes = Jpeg({App0Jfif()}, Bytes(8192, 'x'));
    // Keeps the last 4096 bytes of the file apart so they can be written beyond the hole.
    const std::size_t split = bytes.size() - 4096;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), split, 0), static_cast<ssize_t>(split));
    // Writing at split + hole leaves a gap that was never written, which the file system may keep
    // unallocated. With a 96 MiB hole the file is bytes.size() + 96 MiB long.
    EXPECT_EQ(::pwrite(fd, bytes.data() + split, bytes.size() - split, static_cast<off_t>(split + hole)),
              static_cast<ssize_t>(bytes.size() - split));
    ::close(fd);
    // Builds the content a read returns: the head, then zeros across the hole, then the tail.
    Bytes content(bytes.begin(), bytes.begin() + static_cast<long>(split));
    content.resize(split + hole, 0);
    content.insert(content.end(), bytes.begin() + static_cast<long>(split), bytes.end());
    return content;
}

}  // namespace

TEST_F(WriteSafety, AFileChangedSinceItWasReadIsLeftAsTheOtherProgramMadeIt)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    // Each change is made after Edit has read the file and before write_jpeg runs, so the file
    // differs from what doc read.
    const Case cases[] = {
        {"replaced by another file",
         [this](const std::string& path) {
             // A different size and a different inode; rename swaps it in under the same name in
             // one step.
             const std::string other = Photo("other.jpg", 3000);
             ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
         }},
        {"appended to", [](const std::string& path) { Append(path, 136 * 1024); }},
        {"rewritten in place, same size and time",
         [](const std::string& path) {
             const struct stat before = StatusOf(path);
             Bytes bytes = testsupport::ReadBytes(path);
             // Flips the low bit of the byte third from the end. The size stays the same and only
             // the content differs.
             bytes[bytes.size() - 3] ^= 1;
             const int fd = ::open(path.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
             // times[0] (access time) is left alone; times[1] puts the modification time back to
             // its value before the rewrite, so size and mtime both match what was read.
             const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
             ASSERT_EQ(::futimens(fd, times), 0);
             ::close(fd);
         }},
        {"deleted", [](const std::string& path) { fs::remove(path); }},
    };
    // Each case starts from a fresh photo under the same name and removes it at the end, so cases
    // do not see each other's files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Photo();
        Edit(path);
        c.change(path);
        const bool exists = fs::exists(path);
        // Snapshot of the other program's result, taken before write_jpeg so it can be compared
        // afterwards.
        const Bytes changed = exists ? testsupport::ReadBytes(path) : Bytes();
        EXPECT_FALSE(doc.write_jpeg(path));
        EXPECT_EQ(doc.last_write.failure, failure::changed_meanwhile);
        // The edit stays unsaved after a refusal.
        EXPECT_TRUE(doc.modified);
        EXPECT_EQ(fs::exists(path), exists);  // a deleted file is not created again
        if (exists) {
            EXPECT_EQ(testsupport::ReadBytes(path), changed);
        }
        // No temporary file remains, and a deleted photo leaves the folder empty.
        EXPECT_EQ(Entries(), exists ? std::vector<std::string>{"photo.jpg"} : std::vector<std::string>{});
        fs::remove(path);
    }
}

// Another program changes the photo at each stage of a write: before the
// read its change is in what Lumitag writes; later, the write is refused and
// the photo is left as the other program made it. A change that keeps size,
// time and head, made between the last check and the swap, is the one
// window no check closes (only the change time tells, and the swap sets it).
TEST_F(WriteSafety, AnotherProgramsChangeAtAnyStageOfTheWriteIsKept)
{
    // 2 MiB of image data per photo.
    constexpr std::size_t kLarge = 2 * 1024 * 1024;
    for (const testsupport::OtherChange& change : testsupport::OtherChanges()) {
        SCOPED_TRACE(change.what);
        {
            SCOPED_TRACE("before the read");
            const std::string path = Photo("photo.jpg", kLarge);
            change.apply(path);
            const Bytes changed = testsupport::ReadBytes(path);
            Edit(path);
            // Offset where image data begins in the file as read. The bytes from there to the end
            // are copied unchanged, so they must equal the written file's tail.
            const auto image_data_at = static_cast<std::size_t>(doc.sos_position);
            ASSERT_TRUE(doc.write_jpeg(path));
            const Bytes written = testsupport::ReadBytes(path);
            EXPECT_EQ(ArtistOf(path), std::string("Ann\0", 4));
            // Guards the iterator subtraction on the next line against a written file shorter than
            // the copied tail.
            ASSERT_GE(written.size(), changed.size() - image_data_at);
            EXPECT_TRUE(std::equal(changed.begin() + static_cast<long>(image_data_at), changed.end(),
                                   written.end() - static_cast<long>(changed.size() - image_data_at)));
            fs::remove(path);
        }
        for (const auto& [stage_name, stage] : testsupport::WriteStages()) {
            // The committing stage is skipped for changes confined to image data, which is the
            // window the comment above says no check closes.
            if (stage == photohead::write_stage::committing && change.imageDataOnly)
                continue;
            SCOPED_TRACE(stage_name);
            const std::string path = Photo("photo.jpg", kLarge);
            Edit(path);
            testsupport::OtherProgram other(stage, change);
            // OtherProgram, installed as the temporary-file hook, makes its change at its own
            // stage of the write.
            doc.temporary_files = &other;
            EXPECT_FALSE(doc.write_jpeg(path));
            // Cleared before the asserts below, so doc does not keep a pointer to `other`, which
            // dies at the end of this iteration.
            doc.temporary_files = nullptr;
            // Proves the change really ran, so the refusal is due to it.
            ASSERT_TRUE(other.done);
            EXPECT_EQ(doc.last_write.failure, failure::changed_meanwhile);
            // Uses == inside EXPECT_TRUE so a failure prints the message rather than two megabytes
            // of bytes.
            EXPECT_TRUE(testsupport::ReadBytes(path) == other.after) << "the other program's change was lost";
            EXPECT_EQ(Entries(), std::vector<std::string>{"photo.jpg"});
            fs::remove(path);
        }
    }
}

// The program's first write into a folder removes what killed writers left
// there, and nothing a running writer holds.
TEST_F(WriteSafety, TemporaryFilesOfKilledWritersGoWithTheNextWriteInTheirFolder)
{
    const std::string path = Photo();
    // Both names follow the pattern of the writer's temporary files. `stale` has no holder; `held`
    // is locked below.
    const std::string stale = scratch.file(".other.jpg.lumitag-tmp-a1b2c3");
    const std::string held = scratch.file(".third.jpg.lumitag-tmp-d4e5f6");
    testsupport::WriteBytes(stale, Bytes(100, 's'));
    testsupport::WriteBytes(held, Bytes(100, 'h'));
    const int writer = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(writer, 0);
    // An exclusive flock marks the file as in use; the write must leave a locked temporary file
    // alone.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);  // as a running writer holds its own

    Edit(path);
    doc.remove_stale_temporaries = true;  // as the program's writes do
    ASSERT_TRUE(doc.write_jpeg(path));
    // The stale file is gone, the held one stays, and the write left none of its own. `writer` is
    // closed only after this check, so the lock lasts through the write.
    EXPECT_EQ(Entries(), (std::vector<std::string>{".third.jpg.lumitag-tmp-d4e5f6", "photo.jpg"}));
    ::close(writer);
}

TEST_F(WriteSafety, AttributesAndAclTravelWithTheFile)
{
    const std::string path = Photo();
    // 13 is the length of "holiday,beach". A refusal here means the scratch file system has no
    // user attributes, so the whole test is skipped.
    if (::setxattr(path.c_str(), "user.xdg.tags", "holiday,beach", 13, 0) != 0)
        GTEST_SKIP() << "the scratch file system keeps no user attributes: skipping";
    ASSERT_EQ(::setxattr(path.c_str(), "user.baloo.rating", "8", 1, 0), 0);
    const std::string acl = AccessAcl();
    // The ACL is optional: if the file system refuses it, only the other checks run.
    const bool haveAcl = ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);  // the owner's read-only mark, ACL mask unchanged

    Edit(path);
    // On failure the reason is printed as its enum value.
    ASSERT_TRUE(doc.write_jpeg(path)) << static_cast<int>(doc.last_write.failure);

    EXPECT_EQ(AttributeOf(path, "user.xdg.tags"), "holiday,beach");
    EXPECT_EQ(AttributeOf(path, "user.baloo.rating"), "8");
    if (haveAcl) {
        std::string expected = acl;
        // Index 6 is the low permission byte of the first entry, the owner's: 4 bytes of version
        // plus its 2-byte tag. chmod 0444 set it to 4; the write makes it 6 again.
        expected[4 + 2] = 6;  // the owner's entry writable again
        EXPECT_EQ(AttributeOf(path, "system.posix_acl_access"), expected);
    } else {
        std::cout << "[ INFO     ] no POSIX ACLs on the scratch file system: ACL not checked\n";
    }
    // Only the owner's write bit is restored; group and others keep read-only.
    EXPECT_EQ(StatusOf(path).st_mode & 0777, 0644u);
    EXPECT_EQ(ArtistOf(path), std::string("Ann\0", 4));
}

TEST_F(WriteSafety, HardLinksStayLinked)
{
    const std::string path = Photo("photo.jpg", 50000);
    const std::string other = scratch.file("other name.jpg");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // A fixed mtime with nanoseconds, so the check afterwards proves it is kept exactly, not
    // merely to the second.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1100000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const struct stat before = StatusOf(path);

    Edit(path, "Both names");
    ASSERT_TRUE(doc.write_jpeg(path)) << static_cast<int>(doc.last_write.failure);

    const struct stat after = StatusOf(other);
    // The same inode under the other name shows the file was rewritten in place. A new file
    // renamed over `path` would have split the two names.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 0777, 0644u);
    EXPECT_EQ(after.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(ArtistOf(other), std::string("Both names\0", 11));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"other name.jpg", "photo.jpg"}));

    // Written again, shorter: the old tail does not stay behind.
    Edit(other, "B");
    ASSERT_TRUE(doc.write_jpeg(other));
    const Bytes bytes = testsupport::ReadBytes(path);
    // The file must end with exactly this image data. A shorter rewrite that left the old, longer
    // content beyond its end would fail here.
    const Bytes image_data = ImageData(Bytes(50000, 'x'));
    ASSERT_GT(bytes.size(), image_data.size());
    EXPECT_TRUE(std::equal(image_data.begin(), image_data.end(), bytes.end() - static_cast<long>(image_data.size())));
    EXPECT_EQ(ArtistOf(path), std::string("B\0", 2));
}

TEST_F(WriteSafety, EveryNameTheFileSystemAllowsCanBeWritten)
{
    std::string accented;
    // Each step adds 2 bytes, so the loop stops at exactly 246 bytes (123 characters), making both
    // names 246 + 4 = 250 bytes.
    while (accented.size() < 246)
        accented += "\xC3\xA9";  // é
    // 250 bytes leaves too little room under the common 255-byte name limit for a temporary name
    // built like `stale` above by adding a prefix and suffix, so the write must still manage.
    for (const std::string& name : {std::string(246, 'n') + ".jpg", accented + ".jpg"}) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(name.size(), 250u);
        const std::string path = Photo(name);
        Edit(path);
        EXPECT_TRUE(doc.write_jpeg(path));
        EXPECT_EQ(ArtistOf(path), std::string("Ann\0", 4));
        EXPECT_EQ(Entries(), std::vector<std::string>{name});
        fs::remove(path);
    }
}

TEST_F(WriteSafety, EveryRefusalSaysWhy)
{
    const std::string path = Photo();
    const std::string fifo = scratch.file("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(scratch.file("folder.jpg"));
    struct Case {
        const char* what;
        std::string destination;
        failure expected;
    };
    const Case cases[] = {
        {"a FIFO", fifo, failure::not_regular_file},
        {"a folder", scratch.file("folder.jpg"), failure::not_regular_file},
        {"a name too long", scratch.file(std::string(300, 'n') + ".jpg"), failure::name_too_long},
        {"a folder that is missing", scratch.file("gone/photo.jpg"), failure::changed_meanwhile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case re-reads the photo so doc starts from the same edited state.
        Edit(path);
        EXPECT_FALSE(doc.write_jpeg(c.destination));
        EXPECT_EQ(doc.last_write.failure, c.expected);
    }

    // The file-size limit.
    Edit(path);
    {
        // The limit covers only this scope and is lifted before the failure reason is checked.
        const testsupport::ScopedFileSizeLimit limit(500);
        EXPECT_FALSE(doc.write_jpeg(path));
    }
    EXPECT_EQ(doc.last_write.failure, failure::file_too_large);

    // A full file system, where one can be made.
    const std::string small = scratch.file("small");
    fs::create_directory(small);
    // Mounting needs privileges. Without them the test returns, rather than skipping, so the
    // checks above still count.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        std::cout << "[ INFO     ] cannot mount a small file system: full-disk case not run\n";
        return;
    }
    const std::string full = small + "/photo.jpg";
    // About 40000 bytes in a 64 KiB file system, so a second copy of the photo cannot fit.
    testsupport::WriteBytes(full, Jpeg({App0Jfif()}, Bytes(40000, 'x')));
    const Bytes before = testsupport::ReadBytes(full);
    Edit(full);
    EXPECT_FALSE(doc.write_jpeg(full));
    EXPECT_EQ(doc.last_write.failure, failure::no_space);
    EXPECT_EQ(testsupport::ReadBytes(full), before);
    // Neither a partial photo nor a temporary file is left in the small file system.
    EXPECT_EQ(testsupport::FolderEntries(small), std::vector<std::string>{"photo.jpg"});
    ::umount(small.c_str());
}

// A photo far larger than the memory its write may take, with a hole: the
// written photo, under either name of a hard link or alone, holds every byte
// and the hole stays a hole.
TEST_F(WriteSafety, ASparsePhotoIsWrittenInBoundedMemoryAndStaysSparse)
{
    constexpr std::size_t kHole = 96u << 20;
    constexpr std::size_t kMemory = 32u << 20;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked" : "alone");
        const std::string path = scratch.file("sparse.jpg");
        const Bytes before = WriteSparsePhoto(path, kHole);
        // st_blocks counts 512-byte units. If more than half the hole is allocated, the file
        // system filled it, and the sparse checks mean nothing. GTEST_SKIP here ends the whole
        // test, both iterations.
        if (StatusOf(path).st_blocks * 512 > static_cast<blkcnt_t>(kHole / 2))
            GTEST_SKIP() << "the scratch file system keeps no holes: skipping";
        const std::string other = scratch.file("other name.jpg");
        if (linked) {
            ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        }
        Edit(path);
        const auto image_data_at = static_cast<std::size_t>(doc.sos_position);

        // The memory limit is set only in a forked child, so the test process keeps its own
        // address space.
        const pid_t child = ::fork();
        if (child == 0) {
            // The current size plus 32 MiB, far below the 96 MiB hole, so a write that buffered
            // the whole file would fail in the child.
            const rlimit limit{AddressSpace() + kMemory, AddressSpace() + kMemory};
            // _exit ends the child without running the test framework's exit handlers. Exit code 0
            // means both the limit and the write succeeded.
            _exit(::setrlimit(RLIMIT_AS, &limit) == 0 && doc.write_jpeg(path) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed or ran out of memory";

        const Bytes after = testsupport::ReadBytes(path);
        ASSERT_GT(after.size(), before.size() - image_data_at);
        EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(image_data_at), before.end(),
                               after.end() - static_cast<long>(before.size() - image_data_at)));
        EXPECT_EQ(ArtistOf(path), std::string("Ann\0", 4));
        // Allocated space must stay under 12 MiB (a 96 MiB hole divided by 8).
        EXPECT_LT(StatusOf(path).st_blocks * 512, static_cast<blkcnt_t>(kHole / 8)) << "the hole was filled";
        // The link count is kept: 2 when a second name was made, 1 otherwise.
        EXPECT_EQ(StatusOf(path).st_nlink, linked ? 2u : 1u);
        fs::remove(path);
        fs::remove(other);
    }
}

// A disk that fills at any step of a write, under either name of a hard
// link or alone: the photo is written whole or stays as it was.
TEST_F(WriteSafety, ADiskThatFillsAtAnyStepLosesNothing)
{
    const std::string small = scratch.file("small");
    fs::create_directory(small);
    // A 512 KiB tmpfs; mounting needs privileges, so without them the test is skipped.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a small file system: skipping";
    // Unmounts at every exit from the test, including failed ASSERTs.
    const struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{small};
    const std::string path = small + "/photo.jpg", other = small + "/other name.jpg", filler = small + "/filler";
    const Bytes original = Jpeg({App0Jfif()}, Bytes(60000, 'x'));
    for (const bool linked : {false, true}) {
        int written = 0, refused = 0;
        for (std::size_t room = 0; room < 3 * original.size(); room += 4096) {
            SCOPED_TRACE((linked ? "hard-linked, " : "alone, ") + std::to_string(room) + " bytes free");
            testsupport::WriteBytes(path, original);
            if (linked) {
                ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
            }
            struct statvfs disk {};
            ASSERT_EQ(::statvfs(small.c_str(), &disk), 0);
            const std::size_t free_now = disk.f_bavail * disk.f_frsize;
            // The filler takes all free space except `room` bytes.
            testsupport::WriteBytes(filler, Bytes(free_now > room ? free_now - room : 0, 'f'));
            Edit(path);
            if (doc.write_jpeg(path)) {
                ++written;
                EXPECT_EQ(ArtistOf(path), std::string("Ann\0", 4));
                const Bytes after = testsupport::ReadBytes(path), image_data = ImageData(Bytes(60000, 'x'));
                EXPECT_TRUE(std::equal(image_data.begin(), image_data.end(),
                                       after.end() - static_cast<long>(image_data.size())));
            } else {
                ++refused;
                EXPECT_EQ(doc.last_write.failure, failure::no_space);
                EXPECT_EQ(testsupport::ReadBytes(path), original);
            }
            if (linked) {
                // Whether the write succeeded or not, both names stay on one inode.
                EXPECT_EQ(StatusOf(other).st_ino, StatusOf(path).st_ino);
            }
            std::vector<std::string> expected{"filler", "photo.jpg"};
            if (linked)
                expected.insert(expected.begin() + 1, "other name.jpg");
            EXPECT_EQ(testsupport::FolderEntries(small), expected);
            // unlink of an absent `other` in the unlinked pass fails quietly.
            for (const std::string& name : {path, other, filler})
                ::unlink(name.c_str());
        }
        EXPECT_GT(written, 0);
        EXPECT_GT(refused, 0);
    }
}

// Run as another user in a child process: a file that user neither owns
// nor may write is refused even in a folder that user may write; one that
// user may write keeps its owner.
TEST_F(WriteSafety, AnotherUsersFileIsNeverTakenOver)
{
    // Changing to another user needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user: skipping";
    constexpr uid_t kNobody = 65534;
    // The folder is writable by all, so the other user could create temporary files and rename
    // over a photo there.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
    const std::string foreign = Photo("root's.jpg");
    const std::string shared = Photo("shared.jpg");
    // Owned by root with mode 0644, so the other user can read it but not write it.
    ASSERT_EQ(::chmod(foreign.c_str(), 0644), 0);
    // Group kNobody with mode 0664 lets the other user write it without owning it.
    ASSERT_EQ(::chown(shared.c_str(), 0, kNobody), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    const auto writeAsNobody = [&](const std::string& path) {
        const pid_t child = ::fork();
        if (child == 0) {
            // The group is changed first, because once the user id is dropped the process may no
            // longer change its group. Codes 100 and 101 mark setup failures, 0 a successful
            // write, and 10 plus the failure value a refusal.
            if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
                _exit(100);
            Texif_stl document;
            if (!document.read_jpeg(path))
                _exit(101);
            document.set_artist("Nobody");
            _exit(document.write_jpeg(path) ? 0 : 10 + static_cast<int>(document.last_write.failure));
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    const Bytes before = testsupport::ReadBytes(foreign);
    EXPECT_EQ(writeAsNobody(foreign), 10 + static_cast<int>(failure::permission_denied));
    EXPECT_EQ(testsupport::ReadBytes(foreign), before);
    // The owner is still root, so the file was not replaced by one the other user created.
    EXPECT_EQ(StatusOf(foreign).st_uid, 0u);

    EXPECT_EQ(writeAsNobody(shared), 0);
    EXPECT_EQ(ArtistOf(shared), std::string("Nobody\0", 7));
    EXPECT_EQ(StatusOf(shared).st_uid, 0u);
    // Owner and mode are kept after a successful write by a user who does not own the file.
    EXPECT_EQ(StatusOf(shared).st_mode & 0777, 0664u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"root's.jpg", "shared.jpg"}));
}
