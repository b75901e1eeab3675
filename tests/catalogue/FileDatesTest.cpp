/*
 * Checks SetFileDates, which parses a date text in the default locale and sets a file's
 * modification time from it as local time. It returns an empty string on success, and also when
 * the text does not parse; otherwise it returns a status string such as kOpenForDatesFailed or
 * kSetTimeFailed. Each fixture test runs in Paris time on a small file whose access and
 * modification times have been set to known old values. Any change, or a missing change, therefore
 * shows up in the file's status.
 */
#include "catalogue/FileDates.h"

#include "catalogue/DateTimeValue.h"

#include "CatalogueTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace lumitag;
using testsupport::SetTimes;
using testsupport::Status;
using catalogue_test::ScopedDefaultLocale;
using catalogue_test::ScopedTimeZone;

namespace {

// Non-zero nanosecond parts let the tests see that the access time is kept to the nanosecond.
constexpr timespec kOldAccess{1'000'000'000, 5};
constexpr timespec kOldModification{1'100'000'000, 7};

class FileDatesTest : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::WriteBytes(photo, {0xFF, 0xD8, 0xFF, 0xD9});
        SetTimes(photo, kOldAccess, kOldModification);
    }

    // Members are built in declaration order, so the scratch directory exists before photo names a
    // file in it.
    const ScopedTimeZone paris{catalogue_test::kParisTime};
    testsupport::ScratchDir scratch;
    const std::string photo = scratch.file("IMG_1.jpg");
};

TEST_F(FileDatesTest, SetsTheModificationTimeInLocalTimeAndKeepsTheAccessTime)
{
    // The en_US text reads 10:30 PM, so its time is the summer-morning one plus 43200 seconds. A
    // date alone means local midnight, 37800 seconds before 10:30.
    const struct {
        const char* locale;
        const char* text;
        std::time_t utc;
    } cases[] = {
        {"en_GB", "14/07/2004 10:30:00", 1089793800},   // summer time, UTC+2
        {"en_GB", "14/01/2004 10:30:00", 1074072600},   // winter time, UTC+1
        {"en_GB", "14/07/2004", 1089756000},            // midnight
        {"fr_FR", "14/07/2004 10:30:00", 1089793800},
        {"en_US", "7/14/2004 10:30:00 PM", 1089837000},
        {"C", "2004-07-14 10:30:00", 1089793800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " " << c.text);
        const ScopedDefaultLocale locale{QLocale(QString::fromLatin1(c.locale))};
        // Times are reset for every case, because the previous case moved them.
        SetTimes(photo, kOldAccess, kOldModification);
        EXPECT_EQ(SetFileDates(QString::fromUtf8(c.text), photo), "");
        const struct stat status = Status(photo);
        // The new modification time carries no nanoseconds, while the access time keeps both its
        // seconds and nanoseconds.
        EXPECT_EQ(status.st_mtim.tv_sec, c.utc);
        EXPECT_EQ(status.st_mtim.tv_nsec, 0);
        EXPECT_EQ(status.st_atim.tv_sec, kOldAccess.tv_sec);
        EXPECT_EQ(status.st_atim.tv_nsec, kOldAccess.tv_nsec);
    }
}

TEST_F(FileDatesTest, LeavesTheFileAloneWhenTheTextDoesNotParse)
{
    const ScopedDefaultLocale british{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    // An empty text, 31 February and an hour of 25 all fail to parse. That still returns "" and
    // leaves the time untouched.
    for (const char* text : {"", "no date", "31/02/2004", "14/07/2004 25:30"}) {
        EXPECT_EQ(SetFileDates(QString::fromUtf8(text), photo), "") << text;
        EXPECT_EQ(Status(photo).st_mtim.tv_sec, kOldModification.tv_sec) << text;
    }
}

TEST_F(FileDatesTest, NeverCreatesAFile)
{
    const ScopedDefaultLocale british{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    std::filesystem::create_symlink(scratch.file("target.jpg"), scratch.file("dangling.jpg"));
    // A missing file, a path below a regular file and a dangling link must all fail to open. None
    // of them, nor the link's target, may be created.
    for (const std::string& path : {scratch.file("missing.jpg"), photo + "/inside.jpg", scratch.file("dangling.jpg")}) {
        EXPECT_EQ(SetFileDates(u"14/07/2004 10:30:00", path), kOpenForDatesFailed) << path;
        EXPECT_FALSE(testsupport::FileExists(path)) << path;
    }
    EXPECT_FALSE(testsupport::FileExists(scratch.file("target.jpg")));
}

// A file system that keeps only part of the range of times (ext4 keeps
// 1901 to 2446) clamps the time quietly; that must not pass for success, nor
// leave the clamped time behind.
TEST_F(FileDatesTest, ReportsATimeTheFileSystemDidNotKeep)
{
    const ScopedDefaultLocale british{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    // Years 1500 and 9999 may lie outside what the file system stores. Either outcome passes:
    // success with exactly the wanted time, or kSetTimeFailed with the old time left in place.
    for (const char* text : {"01/01/1500 12:00:00", "31/12/9999 23:59:59"}) {
        SCOPED_TRACE(text);
        const auto before = Status(photo).st_mtim.tv_sec;
        const std::string status = SetFileDates(QString::fromUtf8(text), photo);
        const auto wanted = DateTimeToLocalTimeT(*ParseDateText(QString::fromUtf8(text)));
        const auto after = Status(photo).st_mtim.tv_sec;
        EXPECT_TRUE(status.empty() ? after == *wanted : status == kSetTimeFailed && after == before);
    }
}

// Run as another user, a file of someone else's can be opened but its time
// cannot be set, and an own file without read permission can still be set.
TEST_F(FileDatesTest, ReportsATimeThatCannotBeSet)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user: skipping";
    // The forked child switches to this user and group id, while the parent stays root to set up
    // and inspect the files.
    constexpr uid_t kNobody = 65534;
    // The scratch folder is opened to others so that the child can reach the files in it.
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const std::string ownedByRoot = photo;
    const std::string ownedByNobody = scratch.file("IMG_2.jpg");
    testsupport::WriteBytes(ownedByNobody, {0xFF, 0xD8, 0xFF, 0xD9});
    ASSERT_EQ(chmod(ownedByRoot.c_str(), 0644), 0);
    ASSERT_EQ(chown(ownedByNobody.c_str(), kNobody, kNobody), 0);
    // Mode 0200 lets the owner write but not read, and setting the time must still work for the
    // owner.
    ASSERT_EQ(chmod(ownedByNobody.c_str(), 0200), 0);

    const std::string statuses[] = {"", kCalendarConversionFailed, kLocalToUtcFailed, kOpenForDatesFailed,
                                    kSetTimeFailed};
    // The child reports through its exit code: the status's index in statuses, 100 if dropping
    // privileges failed, or 101 for any other string. _exit ends the child without running the
    // exit handlers it inherited from the test process. A child ended by a signal gives -1.
    const auto runAsNobody = [&](const std::string& path) {
        const pid_t child = fork();
        if (child == 0) {
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(100);
            const std::string status = SetFileDates(u"14/07/2004 10:30:00", path);
            for (int i = 0; i < 5; ++i)
                if (status == statuses[i])
                    _exit(i);
            _exit(101);
        }
        int wait = 0;
        EXPECT_EQ(waitpid(child, &wait, 0), child);
        return WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    };
    // Index 4 is kSetTimeFailed: the other user cannot set the time of the root-owned 0644 file,
    // and the time stays as it was.
    EXPECT_EQ(runAsNobody(ownedByRoot), 4);
    EXPECT_EQ(Status(ownedByRoot).st_mtim.tv_sec, kOldModification.tv_sec);
    EXPECT_EQ(runAsNobody(ownedByNobody), 0);
    EXPECT_EQ(Status(ownedByNobody).st_mtim.tv_sec, 1089793800);
}

}  // namespace
