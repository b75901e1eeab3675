// undo of the installed binary: every call a new process, so every undo
// comes after a restart; batches killed half way are rolled back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "CliTestSupport.h"
#include "support/PhotoFixtures.h"
#include "support/TestApp.h"

using namespace testsupport;
using clitest::Cli;
using clitest::Snapshot;

namespace {

// Runs the tests with a journal of their own.
class CliUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiApp();
    }

    // Photos a.jpg, b.jpg, ... each described by the name it gets under the
    // pattern "%I", dated a minute apart with the last one first.
    std::vector<std::string> Photos(const std::vector<std::string>& descriptions)
    {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            const std::string path = photos.file(std::string(1, static_cast<char>('a' + i)) + ".jpg");
            MakePhoto(path, PhotoFields{descriptions[i], "", "", 2004, 7, 9, 10, static_cast<int>(descriptions.size() - i), 0});
            paths.push_back(path);
        }
        return paths;
    }

    ScratchDir state;
    // A journal of the test's own.
    ScopedEnvironment stateHome{"XDG_STATE_HOME", state.path()};
    ScratchDir photos;
};

TEST_F(CliUndoTest, AfterARestartUndoRestoresThePhotosAndNamesTheOneThatChanged)
{
    const auto paths = Photos({"one", "two", "three"});
    const auto before = Snapshot(photos.path());
    ASSERT_EQ(Cli({"set", "--description", "Beach", "a.jpg", "b.jpg", "c.jpg"}, photos.path()).status, 0);
    const auto written = Snapshot(photos.path());
    // Changed by someone else since: a new modification time.
    ASSERT_TRUE(SetModificationTime(paths[1], 2020, 1, 1, 12, 0, 0));
    const auto changedB = ReadBytes(paths[1]);

    const auto dryRun = Cli({"undo"}, photos.path());
    EXPECT_EQ(dryRun.status, 1) << dryRun.output << dryRun.errors;
    EXPECT_NE(dryRun.output.find("lumitag-cli set: 3 photos written"), std::string::npos) << dryRun.output;
    EXPECT_NE(dryRun.output.find("a.jpg: would have its metadata restored"), std::string::npos) << dryRun.output;
    EXPECT_NE(dryRun.output.find("b.jpg: refused: changed since the batch"), std::string::npos) << dryRun.output;
    EXPECT_EQ(Snapshot(photos.path()).at("a.jpg"), written.at("a.jpg"));

    const auto applied = Cli({"undo", "--apply"}, photos.path());
    EXPECT_EQ(applied.status, 1) << applied.output << applied.errors;
    EXPECT_NE(applied.output.find("b.jpg: refused"), std::string::npos) << applied.output;
    const auto after = Snapshot(photos.path());
    EXPECT_EQ(after.at("a.jpg"), before.at("a.jpg"));
    EXPECT_EQ(after.at("c.jpg"), before.at("c.jpg"));
    EXPECT_EQ(ReadBytes(paths[1]), changedB);

    const auto list = clitest::TsvBody(Cli({"undo", "--list", "--tsv"}).output);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0][2], "lumitag-cli undo --apply");
    EXPECT_EQ(list[0][3], "2 photos written");
    EXPECT_EQ(list[0][5], list[1][0]) << "the undo names the batch it undid";
    EXPECT_EQ(list[1][2], "lumitag-cli set");
}

TEST_F(CliUndoTest, RenameUndoGivesBackTheOldNamesOfAChainAndUndoingItRenamesAgain)
{
    // b -> c, then a -> b: undone, b must go back to a before c goes to b.
    Photos({"b", "c"});
    ASSERT_EQ(Cli({"rename", "--pattern", "%I", "--apply", "."}, photos.path()).status, 0);
    const auto renamed = Snapshot(photos.path());
    ASSERT_EQ(FolderEntries(photos.path()), (std::vector<std::string>{"b.jpg", "c.jpg"}));
    const auto undone = Cli({"undo", "--apply"}, photos.path());
    ASSERT_EQ(undone.status, 0) << undone.output << undone.errors;
    EXPECT_EQ(FolderEntries(photos.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(Snapshot(photos.path()).at("a.jpg"), renamed.at("b.jpg"));
    EXPECT_EQ(Snapshot(photos.path()).at("b.jpg"), renamed.at("c.jpg"));

    ASSERT_EQ(Cli({"undo", "--apply"}, photos.path()).status, 0);
    EXPECT_EQ(Snapshot(photos.path()), renamed);
}

TEST_F(CliUndoTest, ABatchKilledHalfWayIsRolledBackWithEveryPhotoWholeUnderItsOldName)
{
    struct Case {
        const char* kind;
        const char* point;
        bool begun = true;  // a photo has surely changed at that point
    };
    const Case cases[] = {
        {"caption", "before-write-2"},
        {"caption", "mid-write-2"},
        {"caption", "before-end"},
        {"rename", "after-rename-1"},
        {"rename", "link-of-rename-2"},
        {"rename", "after-rename-3"},
        {"rename", "before-end"},
        // Photos written on several threads, their records sharing flushes:
        // killed once a record is on disk (the others of its flush may be
        // in the middle of their writes or not begun), once a photo is
        // written, and before the end.
        {"writers", "before-write-2", false},
        {"writers", "after-write-1"},
        {"writers", "before-end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.point);
        ScratchDir folder;
        // Through a shell, whose status tells the signal that ended the helper.
        std::vector<std::string> args = {"sh", "-c", "\"$0\" \"$@\"; exit $?", BATCH_KILL_HELPER, c.kind, c.point};
        for (int i = 0; i < 4; ++i) {
            const std::string path = folder.file(std::string(1, static_cast<char>('a' + i)) + ".jpg");
            // Descriptions that give a chain: a -> b, b -> c, ...
            MakePhoto(path, PhotoFields{std::string(1, static_cast<char>('b' + i)), "", "", 2004, 7, 9, 10, 3 - i, 0});
            if (std::string(c.kind) != "rename")
                args.push_back(path);
        }
        if (std::string(c.kind) == "rename")
            args.push_back(folder.path());
        const auto before = Snapshot(folder.path());

        const auto killed = RunCommand(args);
        ASSERT_EQ(killed.status, 128 + SIGKILL) << "the helper was not killed at its point";
        if (c.begun) {
            ASSERT_NE(Snapshot(folder.path()), before) << "the batch had begun";
        }

        const auto undone = Cli({"undo", "--apply"});
        EXPECT_EQ(undone.status, 0) << undone.output << undone.errors;
        EXPECT_NE(undone.output.find("cut short"), std::string::npos) << undone.output;
        const auto after = Snapshot(folder.path());
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [name, file] : before)
            EXPECT_EQ(after.at(name).bytes, file.bytes) << name;
        EXPECT_EQ(Cli({"undo"}).output.find("cut short"), std::string::npos) << "rolled back once";
    }
}

// A batch killed at several points, then every photo it touched edited by
// exiftool, in place or through a temporary name: undo keeps every exiftool
// edit, names each photo it refuses, and ends with status 1.
TEST_F(CliUndoTest, AfterABatchKilledHalfWayUndoKeepsEveryEditAnotherProgramMade)
{
    for (const char* point : {"before-write-2", "mid-write-2", "before-end"}) {
        SCOPED_TRACE(point);
        ScratchDir folder;
        std::vector<std::string> args = {"sh", "-c", "\"$0\" \"$@\"; exit $?", BATCH_KILL_HELPER, "caption", point};
        std::vector<std::string> paths;
        for (int i = 0; i < 3; ++i) {
            paths.push_back(folder.file(std::string(1, static_cast<char>('a' + i)) + ".jpg"));
            MakePhoto(paths.back(), PhotoFields{"old", "", "", 2004, 7, 9, 10, i, 0});
            args.push_back(paths.back());
        }
        ASSERT_EQ(RunCommand(args).status, 128 + SIGKILL) << "the helper was not killed at its point";
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto edit = RunCommand({"exiftool", "-q", i % 2 ? "-overwrite_original" : "-overwrite_original_in_place",
                                          "-UserComment=by exiftool " + std::to_string(i), paths[i]});
            ASSERT_EQ(edit.status, 0) << edit.output << edit.errors;
        }
        const auto edited = Snapshot(folder.path());

        const auto undone = Cli({"undo", "--apply"});
        EXPECT_EQ(undone.status, 1) << undone.output << undone.errors;
        EXPECT_NE(undone.output.find("cut short"), std::string::npos) << undone.output;
        // The photos the batch had reached: the first at least, all at the end.
        const std::size_t reached = std::string(point) == "before-end" ? 3 : 2;
        for (std::size_t i = 0; i < reached; ++i)
            EXPECT_NE(undone.output.find(paths[i].substr(paths[i].rfind('/') + 1) + ": refused: changed since the batch"),
                      std::string::npos)
                << undone.output;
        EXPECT_EQ(Snapshot(folder.path()), edited);
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(clitest::ExiftoolFields(paths[i])["UserComment"], "by exiftool " + std::to_string(i));
    }
}

// A name is bytes from the command line to the disk and back: Latin-1
// "caf\xE9.jpg" is no UTF-8 and must not come back as "caf\uFFFD.jpg".
TEST_F(CliUndoTest, ANameThatIsNoUtf8SurvivesRenameSetUndoAndImport)
{
    const std::string name = "caf\xE9.jpg";
    MakePhoto(photos.file("plain.jpg"), PhotoFields{"Old", "", "", 2004, 7, 9, 10, 0, 0});
    std::filesystem::rename(photos.file("plain.jpg"), photos.file(name));
    const auto before = Snapshot(photos.path());

    const auto renamed = Cli({"rename", "--pattern", "new", "--apply", "."}, photos.path());
    ASSERT_EQ(renamed.status, 0) << renamed.errors;
    ASSERT_TRUE(std::filesystem::exists(photos.file("new.jpg"))) << renamed.output;
    const auto renamedBack = Cli({"undo", "--apply"}, photos.path());
    EXPECT_EQ(renamedBack.status, 0) << renamedBack.output << renamedBack.errors;
    EXPECT_EQ(Snapshot(photos.path()), before);

    ASSERT_EQ(Cli({"set", "--description", "Beach", name}, photos.path()).status, 0);
    const auto restored = Cli({"undo", "--apply"}, photos.path());
    EXPECT_EQ(restored.status, 0) << restored.output << restored.errors;
    EXPECT_EQ(Snapshot(photos.path()).at(name).bytes, before.at(name).bytes);

    const auto listed = Cli({"list", "--tsv", "."}, photos.path());
    ASSERT_EQ(listed.status, 0);
    std::string table = listed.output;
    const auto old = table.find("\tOld\t");
    ASSERT_NE(old, std::string::npos) << table;
    table.replace(old, 5, "\tNew\t");
    std::ofstream(photos.file("captions.tsv"), std::ios::binary) << table;
    const auto imported = Cli({"import", "--apply", "captions.tsv"}, photos.path());
    EXPECT_EQ(imported.status, 0) << imported.output << imported.errors;
    EXPECT_NE(imported.output.find(name + ": wrote"), std::string::npos) << imported.output;
}

}  // namespace
