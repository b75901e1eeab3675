/*
 * Checks FolderWatch, which watches a folder, or its whole tree, and on each Poll reports whether
 * names changed and which photos were written or put in place. In the table test every case
 * rebuilds a fresh tree and starts a new watch. It then performs one file-system action and
 * compares one Poll's result with the expected Seen. Further tests cover draining all waiting
 * changes, returning while writes go on, and following new, moved-away and linked sub-folders.
 * Others cover releasing descriptors on Start and Stop, refusing non-folders, and the pattern of
 * the writer's temporary names.
 */
#include "catalogue/FolderWatch.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace lumitag;
namespace fs = std::filesystem;

namespace {

// How long Poll may wait after an action; Poll(0) is used where only changes already waiting
// should count.
constexpr int kTickWaitMs = 50;

// A root folder holding a photo and a sub-folder with a photo, and a folder
// outside the root.
class FolderWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root + "sub/deeper");
        fs::create_directories(outside);
        testsupport::WriteBytes(root + "IMG_1.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
        testsupport::WriteBytes(root + "sub/IMG_2.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
    }

    testsupport::ScratchDir scratch;
    const std::string root = scratch.file("root/");
    const std::string outside = scratch.file("outside/");
};

// Writes one byte, creating the file or replacing its content.
void Touch(const std::string& path)
{
    testsupport::WriteBytes(path, {1});
}

// What the EXIF writer does: a hidden temporary file in the photo's folder,
// written, flushed, given the photo's mode and time, renamed over it.
void RewriteLikeTheWriter(const std::string& folder, const std::string& photo)
{
    // The name "." + photo + ".lumitag-tmp-" + suffix matches IsWriterTemporaryName, so only the
    // rename over the photo should be reported, not the temporary file. The results of chmod and
    // utimensat are not checked here.
    const std::string temporary = folder + "." + photo + ".lumitag-tmp-Xy12Zw";
    testsupport::WriteBytes(temporary, {0xFF, 0xD8, 0xFF, 0xD9, 0});
    chmod(temporary.c_str(), 0644);
    const timespec times[2] = {{0, UTIME_OMIT}, {1089793800, 0}};
    utimensat(AT_FDCWD, temporary.c_str(), times, 0);
    fs::rename(temporary, folder + photo);
}

// The writer's faster variant: the temporary file is exchanged with the photo,
// then removed with the photo's old content.
void ExchangeLikeTheWriter(const std::string& folder, const std::string& photo)
{
    const std::string temporary = folder + "." + photo + ".lumitag-tmp-Ab34Cd";
    testsupport::WriteBytes(temporary, {0xFF, 0xD8, 0xFF, 0xD9, 0});
    // RENAME_EXCHANGE, a Linux renameat2 flag, swaps the two names in one step. Afterwards the
    // photo's name holds the new bytes and the temporary name the old ones, which are then
    // removed.
    ASSERT_EQ(renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, (folder + photo).c_str(), RENAME_EXCHANGE), 0);
    fs::remove(temporary);
}

// What a Poll is expected to see: a change of names, and the one photo
// (relative to the root) written or put in place, if any.
struct Seen {
    // names is true when entries appeared, vanished or were renamed. photo is a path relative to
    // the root, and null when no photo should be reported.
    bool names = false;
    const char* photo = nullptr;
};
constexpr Seen kNothing{};
constexpr Seen kNames{true};
// The Seen for a photo written or put in place with no change of names.
constexpr Seen Photo(const char* name) { return {false, name}; }

struct WatchCase {
    const char* what;
    bool recursive;
    // action receives the root and the outside folder, both ending in a slash.
    std::function<void(const std::string& root, const std::string& outside)> action;
    Seen seen;
};

// Another program's safe replacement: the new content in a temporary file of
// its own naming, the photo moved aside, the new file renamed in.
void ReplaceThroughTemporaryName(const std::string& folder, const std::string& photo)
{
    // Only IMG_1.jpg's new content should show, with no change of names, although the
    // "_exiftool_tmp" and "_original" names come and go beside it.
    testsupport::WriteBytes(folder + photo + "_exiftool_tmp", {0xFF, 0xD8, 0, 0, 0xFF, 0xD9});
    fs::rename(folder + photo, folder + photo + "_original");
    fs::rename(folder + photo + "_exiftool_tmp", folder + photo);
}

TEST_F(FolderWatchTest, SeesNameChangesAndRewrittenPhotos)
{
    // Deletions, moves out and folder changes count as name changes, and a new or rewritten photo
    // is reported by its path. A rename to a photo name gives both. Mode or time changes alone,
    // files that are no photos, and the writer's abandoned temporary file report nothing.
    const WatchCase cases[] = {
        {"file created", false, [](auto& r, auto&) { Touch(r + "IMG_3.jpg"); }, Photo("IMG_3.jpg")},
        {"file deleted", false, [](auto& r, auto&) { fs::remove(r + "IMG_1.jpg"); }, kNames},
        {"file renamed", false, [](auto& r, auto&) { fs::rename(r + "IMG_1.jpg", r + "IMG_9.jpg"); }, {true, "IMG_9.jpg"}},
        {"file moved in", false, [](auto& r, auto& o) { Touch(o + "x.jpg"); fs::rename(o + "x.jpg", r + "x.jpg"); }, Photo("x.jpg")},
        {"file moved out", false, [](auto& r, auto& o) { fs::rename(r + "IMG_1.jpg", o + "IMG_1.jpg"); }, kNames},
        {"folder created", false, [](auto& r, auto&) { fs::create_directory(r + "2004"); }, kNames},
        {"folder named like a photo created", false, [](auto& r, auto&) { fs::create_directory(r + "2004.jpg"); }, kNames},
        {"folder deleted", false, [](auto& r, auto&) { fs::remove(r + "sub/deeper"); fs::remove_all(r + "sub"); }, kNames},
        {"folder renamed", false, [](auto& r, auto&) { fs::rename(r + "sub", r + "2004"); }, kNames},
        {"file that is no photo", false, [](auto& r, auto&) { Touch(r + "IMG_1.jpg.lumitag-tmp-1"); fs::remove(r + "IMG_1.jpg.lumitag-tmp-1"); }, kNothing},
        {"content changed", true,
         [](auto& r, auto&) { testsupport::WriteBytes(r + "IMG_1.jpg", {0xFF, 0xD8, 0, 0xFF, 0xD9}); }, Photo("IMG_1.jpg")},
        {"replaced through a temporary name", false, [](auto& r, auto&) { ReplaceThroughTemporaryName(r, "IMG_1.jpg"); },
         Photo("IMG_1.jpg")},
        {"mode changed", true, [](auto& r, auto&) { fs::permissions(r + "IMG_1.jpg", fs::perms::owner_read); }, kNothing},
        {"time changed", true,
         [](auto& r, auto&) {
             const timespec times[2] = {{0, UTIME_NOW}, {1089793800, 0}};
             utimensat(AT_FDCWD, (r + "sub/IMG_2.jpg").c_str(), times, 0);
         },
         kNothing},
        {"writer rewrites a photo", true, [](auto& r, auto&) { RewriteLikeTheWriter(r, "IMG_1.jpg"); }, Photo("IMG_1.jpg")},
        {"writer rewrites a photo below the root", true,
         [](auto& r, auto&) { RewriteLikeTheWriter(r + "sub/", "IMG_2.jpg"); }, Photo("sub/IMG_2.jpg")},
        {"writer exchanges its file with a photo", true, [](auto& r, auto&) { ExchangeLikeTheWriter(r, "IMG_1.jpg"); },
         Photo("IMG_1.jpg")},
        {"writer gives up and removes its file", true,
         [](auto& r, auto&) {
             Touch(r + ".IMG_1.jpg.lumitag-tmp-a1b2c3");
             fs::remove(r + ".IMG_1.jpg.lumitag-tmp-a1b2c3");
         },
         kNothing},
        {"file in a sub-folder, not recursive", false, [](auto& r, auto&) { Touch(r + "sub/IMG_3.jpg"); }, kNothing},
        {"file in a sub-folder, recursive", true, [](auto& r, auto&) { Touch(r + "sub/IMG_3.jpg"); }, Photo("sub/IMG_3.jpg")},
        {"file deep below, recursive", true, [](auto& r, auto&) { Touch(r + "sub/deeper/IMG_3.jpg"); },
         Photo("sub/deeper/IMG_3.jpg")},
        {"root deleted", false, [](auto& r, auto&) { fs::remove_all(r); }, kNames},
        {"root renamed", false, [](auto& r, auto& o) { fs::rename(r, o + "moved"); }, kNames},
        {"nothing", true, [](auto&, auto&) {}, kNothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases delete or move the root, so each case rebuilds both folders and calls
        // SetUp again by hand before starting a fresh watch.
        fs::remove_all(root);
        fs::remove_all(outside);
        SetUp();
        FolderWatch watch;
        ASSERT_TRUE(watch.Start(root, c.recursive));
        c.action(root, outside);
        const FolderChanges changes = watch.Poll(kTickWaitMs);
        EXPECT_EQ(changes.names, c.seen.names);
        // Reported photo paths are the root followed by the relative name.
        const std::vector<std::string> photos =
            c.seen.photo ? std::vector<std::string>{root + c.seen.photo} : std::vector<std::string>{};
        EXPECT_EQ(changes.photos, photos);
    }
}

TEST_F(FolderWatchTest, OnePollDrainsEveryWaitingChange)
{
    FolderWatch watch;
    ASSERT_TRUE(watch.Start(root, false));
    // Twenty files are written before any Poll. One Poll must take them all, so that an immediate
    // Poll(0) finds nothing left.
    for (int i = 0; i < 20; ++i)
        Touch(root + "IMG_" + std::to_string(100 + i) + ".jpg");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
    EXPECT_FALSE(watch.Poll(0));
}

// A sync client writing without pause: each Poll still returns with what
// came so far, and the writer is still writing when it does.
TEST_F(FolderWatchTest, APollEndsWhileAnotherProgramKeepsWriting)
{
    FolderWatch watch;
    ASSERT_TRUE(watch.Start(root, false));
    std::atomic<bool> stop{false};
    std::atomic<bool> stillWriting{true};
    // The writer touches one of 50 files every 5 ms and gives up after 10 seconds. A Poll that
    // waited for quiet would return only after stillWriting had turned false.
    std::thread writer([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; !stop && std::chrono::steady_clock::now() < giveUp; ++i) {
            Touch(root + "IMG_" + std::to_string(i % 50) + ".jpg");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stillWriting = false;
    });
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_TRUE(watch.Poll(kTickWaitMs));
    EXPECT_TRUE(stillWriting) << "Poll waited until the writer gave up";
    stop = true;
    writer.join();
}

TEST_F(FolderWatchTest, WatchesNewSubFoldersWhenRecursive)
{
    FolderWatch watch;
    ASSERT_TRUE(watch.Start(root, true));
    // The new folders must be watched once the first Poll has seen them, so the photo written
    // inside is reported by the second Poll.
    fs::create_directories(root + "2004/07");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
    Touch(root + "2004/07/IMG_3.jpg");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));

    // A folder tree moved in from outside is watched as well.
    fs::create_directories(outside + "trip/day1");
    fs::rename(outside + "trip", root + "trip");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
    Touch(root + "trip/day1/IMG_4.jpg");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
}

TEST_F(FolderWatchTest, ForgetsSubFoldersMovedOutOfTheRoot)
{
    FolderWatch watch;
    ASSERT_TRUE(watch.Start(root, true));
    // After the move, writes below the moved folder, even in its own sub-folder, must no longer be
    // reported.
    fs::rename(root + "sub", outside + "sub");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
    Touch(outside + "sub/IMG_3.jpg");
    Touch(outside + "sub/deeper/IMG_4.jpg");
    EXPECT_FALSE(watch.Poll(kTickWaitMs));

    // A folder renamed within the root keeps being watched under its new name.
    fs::rename(root + "IMG_1.jpg", root + "IMG_5.jpg");
    fs::create_directories(root + "a/b");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
    // Renaming a to c must keep c/b watched, so the photo made there is reported.
    fs::rename(root + "a", root + "c");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
    Touch(root + "c/b/IMG_6.jpg");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
}

TEST_F(FolderWatchTest, FollowsLinksToFoldersWithoutLooping)
{
    // Both loop and up lead back into the root, so Start must still end, and setting up must leave
    // nothing for Poll(0). elsewhere leads outside, so writes there are reported through the link.
    fs::create_directory_symlink(root, root + "sub/deeper/loop");  // a cycle back to the root
    fs::create_directory_symlink("..", root + "sub/up");
    fs::create_directory_symlink(outside, root + "elsewhere");
    FolderWatch watch;
    ASSERT_TRUE(watch.Start(root, true));
    EXPECT_FALSE(watch.Poll(0));
    Touch(outside + "IMG_3.jpg");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
    // This path goes through the loop link and so names root/sub/IMG_4.jpg.
    Touch(root + "sub/deeper/loop/sub/IMG_4.jpg");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));

    // A link to a folder made while watching is followed too.
    fs::create_directories(scratch.file("more"));
    fs::create_directory_symlink(scratch.file("more"), root + "more");
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
    Touch(scratch.file("more/IMG_5.jpg"));
    EXPECT_TRUE(watch.Poll(kTickWaitMs));
}

int OpenDescriptors()
{
    // Counts this process's open descriptors through /proc/self/fd. The iterator's own descriptor
    // is counted alike in every call.
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(FolderWatchTest, StartAndStopLeakNothing)
{
    const int before = OpenDescriptors();
    FolderWatch watch;
    // Start is called on a running watch most times, with Stop only when i is 0, 3, 6 or 9. A
    // restart must therefore release the previous watch's descriptors.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(watch.Start(root, i % 2 == 0));
        EXPECT_TRUE(watch.IsWatching());
        if (i % 3 == 0)
            watch.Stop();
    }
    watch.Stop();
    EXPECT_FALSE(watch.IsWatching());
    EXPECT_EQ(OpenDescriptors(), before);
    // A stopped watch reports nothing even when a photo appears.
    Touch(root + "IMG_3.jpg");
    EXPECT_FALSE(watch.Poll(0));
}

TEST_F(FolderWatchTest, RefusesWhatIsNoFolder)
{
    FolderWatch watch;
    ASSERT_TRUE(watch.Start(root, false));
    // A failed Start also ends the watch that was running.
    EXPECT_FALSE(watch.Start(scratch.file("missing/"), true));
    EXPECT_FALSE(watch.IsWatching());
    EXPECT_FALSE(watch.Start(root + "IMG_1.jpg", false));
    EXPECT_FALSE(watch.IsWatching());
    EXPECT_FALSE(watch.Poll(0));
}

TEST(WriterTemporaryName, MatchesOnlyTheWritersPattern)
{
    const struct {
        const char* name;
        bool matches;
    } cases[] = {
        {".IMG_1.jpg.lumitag-tmp-Ab12Cd", true},
        {".a.lumitag-tmp-1", true},
        {"IMG_1.jpg.lumitag-tmp-Ab12Cd", false},  // not hidden
        {".IMG_1.jpg.lumitag-tmp-", false},        // no random part
        {"..lumitag-tmp-x", false},                // no photo name
        {".IMG_1.jpg", false},
        {"IMG_1.jpg", false},
    };
    // A match needs a leading dot, a non-empty photo name, ".lumitag-tmp-" and a non-empty suffix.
    for (const auto& c : cases)
        EXPECT_EQ(IsWriterTemporaryName(c.name), c.matches) << c.name;
}

}  // namespace
