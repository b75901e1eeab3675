// Several lumitag-cli processes on one photo, signals during a write, and the
// reason each refusal gives.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "CliTestSupport.h"
#include "catalogue/PhotoEdit.h"
#include "exif/Exif_stl.h"
#include "support/PhotoFixtures.h"
#include "support/TestApp.h"

namespace fs = std::filesystem;
using namespace testsupport;
using clitest::Cli;

namespace {

// Suffix that closes every failure line below whose reason is a failed write; it is joined onto
// the expected reason text, so any change to the wording must change it here too.
const std::string kUnchanged = "; it is unchanged\n";  // after a failed write

// The photo's bytes from its image data on: what every rewrite must keep.
std::vector<std::uint8_t> ImageDataOf(const std::string& path)
{
    // An empty result means the photo could not be parsed; the concurrency test asserts the
    // original's slice is not empty, so an unreadable fixture stops it before any comparison.
    Texif_stl exif;
    if (!exif.read_jpeg(path))
        return {};
    const auto bytes = ReadBytes(path);
    // sos_position comes from parsing this same file, so the slice starts at the image data of the
    // bytes just read.
    return {bytes.begin() + exif.sos_position, bytes.end()};
}

// The comparisons in this file expect the returned text to include its trailing NUL, as in
// std::string("new\0", 4); "(unreadable)" makes a failed parse show up in the failure message
// instead of matching nothing silently.
std::string DescriptionOf(const std::string& path)
{
    Texif_stl exif;
    return exif.read_jpeg(path) ? exif.get_image_description() : "(unreadable)";
}

// Used both to time a signal while a write is in progress and to prove that no temporary file was
// left behind.
bool HasTemporaryFile(const std::string& folder)
{
    for (const auto& name : FolderEntries(folder))
        if (name.find(Texif_stl::temporary_file_infix) != std::string::npos)
            return true;
    return false;
}

// Each test gets a fresh scratch folder, so the folder listings compared below start with only
// what the test created.
class CliWriteSafety : public ::testing::Test {
protected:
    void SetUp() override { GuiApp(); }
    ScratchDir scratch;
};

TEST_F(CliWriteSafety, ConcurrentWritersLeaveOneWholePhotoAndTheLosersSaySo)
{
    const std::string path = scratch.file("photo.jpg");
    const std::string original = scratch.file("original.jpg.keep");
    // The original is kept under a name that is not photo.jpg, so each round can rebuild the photo
    // from it with CopyFile.
    MakePhoto(original, {"start", "", "", 2004, 7, 9, 10, 0, 0}, 1600, 1200);
    const auto imageData = ImageDataOf(original);
    ASSERT_FALSE(imageData.empty());
    constexpr int kWriters = 4;
    constexpr int kRounds = 15;
    int losses = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        CopyFile(original, path);
        // Builds "for k in 0 1 2 3; do ... & done; wait": four background writers, each sending
        // its stdout to photo.jpg.out<k>; "$1" is the CLI and "$2" the photo, because the "sh"
        // argument fills $0.
        std::string script = "for k in";
        for (int k = 0; k < kWriters; ++k)
            script += " " + std::to_string(k);
        script += "; do \"$1\" set --description \"value $k\" \"$2\" > \"$2.out$k\" & done; wait";
        // A bare wait ends with status 0 whatever the writers returned, so this checks only that
        // the shell ran; each writer's outcome is read from its .out file.
        ASSERT_EQ(RunCommand({"sh", "-c", script, "sh", clitest::CliPath(), path}).status, 0);

        std::set<std::string> written;
        for (int k = 0; k < kWriters; ++k) {
            std::ifstream in(path + ".out" + std::to_string(k));
            const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Removed here so the listing at the end of the round holds only the kept original and
            // the photo.
            fs::remove(path + ".out" + std::to_string(k));
            if (said == path + ": wrote\n") {
                // Stored with a trailing NUL to match what DescriptionOf returns.
                written.insert("value " + std::to_string(k) + std::string(1, '\0'));
                continue;
            }
            ++losses;
            EXPECT_EQ(said, path + ": failed: the file could not be written (changed by another program while "
                                   "being written)" + kUnchanged);
        }
        // The photo must hold exactly one winner's value: a loser's value, a mix or an unreadable
        // file gives a count of 0.
        EXPECT_EQ(written.count(DescriptionOf(path)), 1u) << DescriptionOf(path);
        EXPECT_EQ(ImageDataOf(path), imageData);
        EXPECT_EQ(FolderEntries(scratch.path()), (std::vector<std::string>{"original.jpg.keep", "photo.jpg"}));
    }
    // Losses are only reported; a run where no writer lost is allowed.
    std::cout << "[ INFO     ] " << losses << " of " << kWriters * kRounds << " writers lost the race\n";
}

// A signal that ends the program while it writes a large photo removes the
// temporary file; the photo is the old one or the new one, whole.
TEST_F(CliWriteSafety, ASignalDuringALargeWriteLeavesNoTemporaryFile)
{
    const std::string path = scratch.file("large.jpg");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        bool signalled = false;
        // Up to five tries per signal, stopping at the first one that actually lands during the
        // write.
        for (int attempt = 0; attempt < 5 && !signalled; ++attempt) {
            MakePhoto(path, {"old", "", "", 2004, 7, 9, 10, 0, 0});
            // Bytes after the image's end are kept by a rewrite: 96 MB of them.
            ASSERT_EQ(::truncate(path.c_str(), 96 * 1024 * 1024), 0);
            // Forked directly instead of run through Cli so the test holds the pid it must signal;
            // _exit(127) ends a child whose exec failed without running the test's exit handlers.
            const pid_t child = ::fork();
            if (child == 0) {
                ::execl(clitest::CliPath().c_str(), "lumitag-cli", "set", "--description", "new", path.c_str(),
                        static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            // WNOHANG returns 0 while the child still runs; polling every 200 µs, the signal goes
            // out as soon as a temporary file appears, and waitpid then blocks until the child is
            // gone.
            while (::waitpid(child, &status, WNOHANG) == 0) {
                if (HasTemporaryFile(scratch.path())) {
                    ::kill(child, signal);
                    ::waitpid(child, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Unless the write was over before the signal came, the signal
            // ended the program.
            signalled = WIFSIGNALED(status);
            // A signalled child must have been ended by the very signal sent; one that finished
            // first must have exited with 0.
            EXPECT_TRUE(signalled ? WTERMSIG(status) == signal : WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"large.jpg"});
            const std::string description = DescriptionOf(path);
            EXPECT_TRUE(description == std::string("old\0", 4) || description == std::string("new\0", 4));
        }
        // GTEST_SKIP returns from the test, so the signals after this one are not tried either.
        if (!signalled)
            GTEST_SKIP() << "the write was always over before the signal could be sent: skipping";
    }
}

// Where the kernel cannot copy the image data, it goes through memory; any
// other failure of the copy fails the write and leaves the photo as it was.
// A killed write's temporary file goes with the next write in its folder.
TEST_F(CliWriteSafety, TheNextWriteInAFolderRemovesWhatAKilledWriteLeft)
{
    MakePhoto(scratch.file("photo.jpg"), clitest::DescriptionOnly("old"));
    // A leftover whose name looks like a temporary file of photo.jpg; the successful set that
    // follows must remove it.
    WriteBytes(scratch.file(".photo.jpg.lumitag-tmp-Xy12Zq"), std::vector<std::uint8_t>(4096, 'k'));
    const auto set = Cli({"set", "--description", "new", "photo.jpg"}, scratch.path());
    ASSERT_EQ(set.status, 0) << set.output << set.errors;
    EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"photo.jpg"});
}

TEST_F(CliWriteSafety, WithoutInKernelCopiesTheImageDataStillArrivesWhole)
{
    LUMITAG_REQUIRE_SAMPLES();
    const std::string path = scratch.file("photo.jpg");
    const std::string mark = scratch.file("copy-called");
    // The preloaded library replaces copy_file_range in the CLI processes, which inherit this
    // environment; ScopedEnvironment restores the variables when the test ends.
    const ScopedEnvironment preload("LD_PRELOAD", NO_KERNEL_COPY);
    const ScopedEnvironment marked("LUMITAG_COPY_FILE_RANGE_MARK", mark);
    const struct {
        int error;
        bool writes;
    } cases[] = {{ENOSYS, true}, {EXDEV, true}, {EOPNOTSUPP, true}, {EIO, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strerror(c.error));
        CopyFile(SamplesDir() + "/Canon_40D.jpg", path);
        // Removed before each case so that the mark proves the call was made in this case.
        fs::remove(mark);
        const auto before = ReadBytes(path);
        const auto image = ImageDataOf(path);
        // Scoped to one iteration, so each case sets its own errno value.
        const ScopedEnvironment error("LUMITAG_COPY_FILE_RANGE_ERRNO", std::to_string(c.error));
        const auto result = Cli({"set", "--description", "Copied", path});
        EXPECT_TRUE(fs::exists(mark)) << "the stand-in was not called";
        if (c.writes) {
            EXPECT_EQ(result.status, 0) << result.output << result.errors;
            EXPECT_EQ(DescriptionOf(path), std::string("Copied\0", 7));
            EXPECT_EQ(ImageDataOf(path), image);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.output.find("failed"), std::string::npos) << result.output;
            EXPECT_EQ(ReadBytes(path), before);
        }
        EXPECT_FALSE(HasTemporaryFile(scratch.path()));
    }
}

TEST_F(CliWriteSafety, EveryRefusalSaysWhy)
{
    const std::string path = scratch.file("a.jpg");
    MakePhoto(path, {"old", "", "", 2004, 7, 9, 10, 0, 0});
    const auto set = [](std::vector<std::string> options, const std::string& file) {
        options.insert(options.begin(), {clitest::CliPath(), "set"});
        options.push_back(file);
        return options;
    };
    const auto prefixed = [](std::vector<std::string> prefix, const std::vector<std::string>& command) {
        prefix.insert(prefix.end(), command.begin(), command.end());
        return prefix;
    };
    // Each 40000-byte text passes the per-text check (the expected reason is the block-size one),
    // but two of them together go past 65533 bytes.
    const std::string half(40000, 'h');
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string reason;  // a regular expression
        std::string file;
    };
    // The reasons are regular expressions: parentheses are escaped, and the block size is matched
    // by [0-9]+ because it depends on the rest of the block.
    std::vector<Case> cases = {
        {"one text longer than a block", set({"--description", std::string(70000, 'd')}, path),
         "the text is longer than the " + std::to_string(lumitag::MaxFieldBytes()) +
             " bytes that the EXIF block can hold; the file is unchanged\n",
         path},
        {"texts that together overflow the block", set({"--description", half, "--comment", half}, path),
         "the EXIF block of [0-9]+ bytes exceeds the limit of 65533 bytes; the file is unchanged\n", path},
        {"a file size limit", prefixed({"sh", "-c", "ulimit -f 1; exec \"$@\"", "sh"}, set({"--artist", "Bob"}, path)),
         // The undo journal, written ahead of the photo, meets the limit first.
         "the undo journal could not record it \\(the journal file cannot be written: File too large\\); "
         "the file is unchanged\n",
         path},
    };

    // Another user's file, and a full file system, where they can be made.
    const ScratchDir otherState;
    if (::geteuid() == 0 && HaveProgram("setpriv")) {
        ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
        // That user keeps an undo journal of their own.
        ASSERT_EQ(::chmod(otherState.path().c_str(), 0777), 0);
        // Runs as uid and gid 65534 with no supplementary groups; XDG_STATE_HOME points at the
        // world-writable otherState so that user's journal can be written.
        cases.push_back({"another user's file",
                         prefixed({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "env",
                                   "XDG_STATE_HOME=" + otherState.path()},
                                  set({"--artist", "Bob"}, path)),
                         "the file could not be written \\(permission denied\\)" + kUnchanged, path});
    } else {
        std::cout << "[ INFO     ] needs root and setpriv to act as another user: that case is not run\n";
    }
    const std::string small = scratch.file("small");
    fs::create_directory(small);
    // Mounting needs root; when it fails, the case is left out instead of failing the test.
    const bool mounted = ::geteuid() == 0 && ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted) {
        const std::string full = small + "/a.jpg";
        auto bytes = ReadBytes(path);
        // 40000 bytes in a 64 KiB file system leave too little room for a second copy of the file,
        // so the rewrite runs out of space.
        bytes.resize(40000, 'x');  // kept after the image's end, and taking real space
        WriteBytes(full, bytes);
        cases.push_back({"a full disk", set({"--artist", "Bob"}, full),
                         "the file could not be written \\(no space left on the device\\)" + kUnchanged, full});
    } else {
        std::cout << "[ INFO     ] cannot mount a small file system: the full-disk case is not run\n";
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The snapshot is taken of the file's own folder, so the full-disk case checks the small
        // mount rather than the scratch folder.
        const std::string folder = fs::path(c.file).parent_path().string();
        const auto before = clitest::Snapshot(folder);
        const auto result = RunCommand(c.argv);
        EXPECT_EQ(result.status, 1) << result.errors;
        // regex_match must match the whole output, so the program must print exactly this one line
        // and nothing else.
        EXPECT_TRUE(std::regex_match(result.output, std::regex(c.file + ": failed: " + c.reason)))
            << result.output;
        EXPECT_EQ(clitest::Snapshot(folder), before);
    }
    // Unmounted only when the mount succeeded; the scratch folder's removal then finds a plain
    // folder.
    if (mounted)
        ::umount(small.c_str());
}

}  // namespace
