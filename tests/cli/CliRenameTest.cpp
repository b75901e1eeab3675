// rename of the installed binary against the window's rename tab on the
// same folders, its defaults from the options file, and its apply.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>

#include "CliTestSupport.h"
#include "app/window/Frmmainmodule.h"
#include "options/LumitagOptions.h"
#include "support/WindowTestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;
using clitest::Cli;
using Table = std::vector<std::vector<std::string>>;

namespace {

// One rename setup, given in the same way to the window's rename tab and to the tool's arguments.
struct RenameCase {
    const char* what;
    std::string pattern;
    bool recursive;
    // The first number the running index gives; a case below starts it at -5.
    int start;
    bool foldAccents;
    bool underscores;
};

std::vector<std::string> CliArguments(const RenameCase& c, const std::string& folder, bool apply)
{
    // Each flag is passed in both states, so every case sets it explicitly rather than taking it
    // from the options file; the language is fixed to English.
    std::vector<std::string> arguments = {"rename", "--tsv", "--language", "en", "--pattern", c.pattern,
                                          "--start", std::to_string(c.start),
                                          c.foldAccents ? "--fold-accents" : "--keep-accents",
                                          c.underscores ? "--underscores" : "--keep-spaces"};
    if (c.recursive)
        arguments.push_back("--recursive");
    if (apply)
        arguments.push_back("--apply");
    // The folder goes last, after the optional --recursive and --apply.
    arguments.push_back(folder);
    return arguments;
}

// The window's rename rows after a preview or an apply of the case.
Table WindowRenameRows(TfrmMain& window, const RenameCase& c, const std::string& folder, bool apply)
{
    // Sets every field of the rename tab from the case before the preview button is clicked; an
    // apply goes through the same handler with the apply button, and only once that button is
    // enabled.
    window.tabMain->setCurrentWidget(window.tabRename);
    window.cbLastDirs->setEditText(QString::fromStdString(folder));
    window.chkRecursive->setChecked(c.recursive);
    window.chkRemoveAccent->setChecked(c.foldAccents);
    window.chkRemoveSpace->setChecked(c.underscores);
    window.txIndex->setText(QString::number(c.start));
    window.cbFormat->setEditText(QString::fromStdString(c.pattern));
    window.btPreviewClick(window.tbPreview);
    if (apply) {
        EXPECT_TRUE(window.btApply->isEnabled());
        window.btPreviewClick(window.btApply);
    }
    Table rows;
    for (int i = 0; i < window.lvRename->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = window.lvRename->topLevelItem(i);
        // Four cells per row: old name, new name, status, and "yes" or "no" for whether the window
        // marks the row.
        rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString(),
                        window.IsRenameRowMarked(item) ? "yes" : "no"});
    }
    return rows;
}

// Undated photos are named from their modification time: two trees that
// are compared must agree on it.
void SetAllModificationTimes(const std::string& folder)
{
    // UTIME_OMIT leaves the access time alone; the modification time becomes a fixed second count
    // with zero nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'100'000'000, 0}};
    // Only regular files are touched, so the folders keep their own times.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
}

// The sample cameras in three folders, and what the pattern cases need:
// accents and blanks in a description, two photos of the same second, an
// undated photo and an unreadable one.
void MakeTree(const std::string& folder)
{
    clitest::CopySamplesInto(folder);
    MakePhoto(folder + "noel.jpg", {"\xC3\x89t\xC3\xA9 \xC3\xA0 No\xC3\xABl", "", "", 2004, 12, 25, 10, 0, 0});
    // same-a and same-b share the same description and second, so a pattern built only from date
    // and time gives them one name.
    MakePhoto(folder + "same-a.jpg", {"Beach", "", "", 2004, 7, 9, 14, 5, 3});
    MakePhoto(folder + "same-b.jpg", {"Beach", "", "", 2004, 7, 9, 14, 5, 3});
    MakePhoto(folder + "2004/undated.jpg", clitest::DescriptionOnly("Nothing"));
    // A text file two folders down, reached only in recursive cases.
    WriteBytes(folder + "2004/July/notes.jpg", {'t', 'e', 'x', 't'});
    // Set last, so the copied samples and the made photos share one time.
    SetAllModificationTimes(folder);
}

class CliRenameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetOptions();
        QLocale::setDefault(QLocale::c());
    }
    ScratchDir scratch;
};

// A folder given as ".", ".." or with doubled "/" is cleaned first: "%P" is
// the folder's real name, never "." or "..".
TEST_F(CliRenameTest, DotsAndDoubledSlashesNameTheRealFolder)
{
    // The inner folder exists so that ".." run from it and "inner/.." inside the argument both
    // lead back to Trip.
    fs::create_directories(scratch.file("Trip/inner"));
    MakePhoto(scratch.file("Trip/a.jpg"), {"", "", "", 2004, 7, 9, 14, 5, 3});
    // Each folder argument and the working folder it is run from name the same Trip folder in a
    // different way.
    const struct {
        const char* folder;
        std::string workingFolder;
    } cases[] = {
        {".", scratch.file("Trip")},
        {"..", scratch.file("Trip/inner")},
        {"Trip//", scratch.path()},
        {"./Trip/./inner/..//", scratch.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto result =
            Cli({"rename", "--tsv", "--language", "en", "--pattern", "%P_%N2", c.folder}, c.workingFolder);
        ASSERT_EQ(result.status, 0) << result.errors;
        // %P gives Trip and %N2 a two-digit number, 01, whatever the spelling of the argument.
        EXPECT_EQ(clitest::TsvBody(result.output), (Table{{"a.jpg", "Trip_01.jpg", "No", "no"}}));
    }
    // Applied without --tsv or --language; a.jpg is renamed and the inner folder is left as it
    // was.
    const auto applied = Cli({"rename", "--pattern", "%P_%N2", "--apply", "."}, scratch.file("Trip"));
    ASSERT_EQ(applied.status, 0) << applied.errors;
    EXPECT_EQ(FolderEntries(scratch.file("Trip")), (std::vector<std::string>{"Trip_01.jpg", "inner"}));
}

TEST_F(CliRenameTest, PreviewGivesTheWindowsRowsNamesAndCollisions)
{
    LUMITAG_REQUIRE_SAMPLES();
    MakeTree(scratch.path());
    const RenameCase cases[] = {
        {"the first recent pattern", "%Y-%M2-%D2.%ND2.%I", true, 1, true, false},
        {"photos of the same second collide", "%Y%M2%D2_%h2%m2%s2", true, 1, false, false},
        {"index from a negative start, underscores", "%N3 %I %MM", false, -5, false, true},
        {"old names and folders", "%F_%P_%PP %Dd", true, 7, true, true},
    };
    auto window = OpenWindow({QString::fromStdString(scratch.path())});
    // Taken before the previews: neither the window's preview nor the tool's may change any file.
    const auto before = clitest::Snapshot(scratch.path());
    bool someCollide = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Table windowRows = WindowRenameRows(*window, c, scratch.path(), false);
        const auto result = Cli(CliArguments(c, scratch.path(), false));
        // The window disables its apply button on a collision; the tool must then exit with 1 and
        // print one error line.
        const bool collide = !window->btApply->isEnabled();
        someCollide = someCollide || collide;
        EXPECT_EQ(result.status, collide ? 1 : 0) << result.errors;
        EXPECT_EQ(clitest::Lines(result.errors).size(), collide ? 1u : 0u);
        EXPECT_EQ(clitest::TsvBody(result.output), windowRows);
        EXPECT_GT(windowRows.size(), 5u);
    }
    // At least one case must collide, so the collision path is really exercised.
    EXPECT_TRUE(someCollide);
    EXPECT_EQ(clitest::Snapshot(scratch.path()), before);
}

TEST_F(CliRenameTest, ApplyRenamesAsTheWindowDoes)
{
    LUMITAG_REQUIRE_SAMPLES();
    const std::string byWindow = scratch.file("window/Trip/");
    const std::string byTool = scratch.file("tool/Trip/");
    MakeTree(byWindow);
    // Removing same-b leaves no two photos of the same second, so the apply runs without
    // collision; it is removed before the copy so both trees lack it.
    fs::remove(byWindow + "same-b.jpg");
    fs::create_directories(byTool);
    fs::copy(byWindow, byTool, fs::copy_options::recursive);
    // The times are set again over both trees, so undated photos get the same name in each.
    SetAllModificationTimes(scratch.path());
    const RenameCase c{"apply", "%Y-%M2-%D2 %h2%m2%s2 %N2 %P", true, 1, true, true};

    auto window = OpenWindow({QString::fromStdString(byWindow)});
    const Table windowRows = WindowRenameRows(*window, c, byWindow, true);
    const auto result = Cli(CliArguments(c, byTool, true));
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(clitest::TsvBody(result.output), windowRows);

    // Compares only the bytes under each name, so the two trees must hold the same names with the
    // same contents.
    auto contents = [](const std::string& folder) {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const auto& [name, state] : clitest::Snapshot(folder))
            files[name] = state.bytes;
        return files;
    };
    EXPECT_EQ(contents(byTool), contents(byWindow));
    // noel.jpg was renamed in the tool's tree, so the tool really applied rather than only
    // previewed.
    EXPECT_FALSE(fs::exists(byTool + "noel.jpg"));
}

TEST_F(CliRenameTest, ApplyNeverReplacesAFile)
{
    // x.jpg is to take the name that 2004.jpg still has: it fails, and
    // 2004.jpg, later in date order, is renamed.
    MakePhoto(scratch.file("2004.jpg"), {"Later", "", "", 2005, 1, 1, 12, 0, 0});
    MakePhoto(scratch.file("x.jpg"), {"Earlier", "", "", 2004, 6, 1, 12, 0, 0});
    const auto later = ReadBytes(scratch.file("2004.jpg"));
    const auto earlier = ReadBytes(scratch.file("x.jpg"));
    // With the pattern %Y, x.jpg (dated 2004) comes first and wants 2004.jpg, which still exists,
    // so it fails; 2004.jpg (dated 2005) then becomes 2005.jpg.
    const auto result = Cli({"rename", "--tsv", "--language", "en", "--pattern", "%Y", "--apply", scratch.path()});
    EXPECT_EQ(result.status, 1);
    // After an apply, the first cell holds the name the file now has, so the renamed row shows
    // 2005.jpg twice.
    EXPECT_EQ(clitest::TsvBody(result.output),
              (Table{{"x.jpg", "2004.jpg", "Failed", "no"}, {"2005.jpg", "2005.jpg", "Done", "no"}}));
    EXPECT_EQ(clitest::Lines(result.errors),
              (std::vector<std::string>{"lumitag-cli rename: 'x.jpg' was not renamed to '2004.jpg': File exists"}));
    EXPECT_EQ(ReadBytes(scratch.file("x.jpg")), earlier);
    EXPECT_EQ(ReadBytes(scratch.file("2005.jpg")), later);
    // x.jpg kept its bytes and 2004.jpg is gone only because it was renamed, so no file was
    // replaced.
    EXPECT_FALSE(fs::exists(scratch.file("2004.jpg")));
}

TEST_F(CliRenameTest, DefaultsComeFromTheOptionsFileWhichIsNeverWritten)
{
    // The description has accents and spaces and the date falls in July, so the %I %MM pattern
    // shows the accent, space and language options in its result.
    MakePhoto(scratch.file("a.jpg"), {"\xC3\x89t\xC3\xA9 \xC3\xA0 No\xC3\xABl", "", "", 2004, 7, 9, 14, 5, 3});
    const std::string ini = LumitagOptions().IniPath();
    fs::create_directories(fs::path(ini).parent_path());
    // Sets accents to be kept and spaces to become underscores, and picks a language; the first
    // case's expected row shows the result of these settings.
    std::ofstream(ini) << "[Options]\nremove_accentuated_letters=0\nremove_spaces=1\nlanguage=1\n";
    // A snapshot of the whole options folder, so any write there, a new file included, fails the
    // final check.
    const auto iniBefore = clitest::Snapshot(fs::path(ini).parent_path().string());

    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> row;
    };
    // With no flags every choice comes from the options file; the second case overrides each of
    // them on the command line.
    const Case cases[] = {
        {{}, {"a.jpg", "\xC3\x89t\xC3\xA9_\xC3\xA0_No\xC3\xABl_juillet.jpg", "Non", "non"}},
        {{"--fold-accents", "--keep-spaces", "--language", "en"}, {"a.jpg", "ete a Noel July.jpg", "No", "no"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"rename", "--tsv", "--pattern", "%I %MM"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(scratch.path());
        const auto result = Cli(arguments);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(clitest::TsvBody(result.output), Table{c.row});
    }
    EXPECT_EQ(clitest::Snapshot(fs::path(ini).parent_path().string()), iniBefore);
}

}  // namespace
