// import of the installed binary: a list --tsv round trip, a spreadsheet's
// CSV, and files in the wrong form refused with nothing written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CliTestSupport.h"
#include "support/PhotoFixtures.h"
#include "support/TestApp.h"

using namespace testsupport;
using clitest::Cli;
using clitest::Snapshot;

namespace {

// Opens in binary mode so the CR LF line ends and NUL bytes of the cases below reach the file
// exactly as given; an existing file of that name is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs show --json on one file with the given folder as working folder and returns the first
// record of the printed array; if the output is not JSON, parse throws and the test fails.
nlohmann::json Shown(const std::string& folder, const std::string& file)
{
    return nlohmann::json::parse(Cli({"show", "--json", file}, folder).output)[0];
}

// Each test gets three photos on the same day an hour apart: a carries every field, b an artist
// but no comment, c neither, so edited, untouched and unchanged photos can be told apart.
class CliImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiApp();
        MakePhoto(photos.file("a.jpg"), PhotoFields{"Old a", "Comment a", "Anne", 2004, 7, 9, 10, 0, 0});
        MakePhoto(photos.file("b.jpg"), PhotoFields{"Old b", "", "Bob", 2004, 7, 9, 11, 0, 0});
        MakePhoto(photos.file("c.jpg"), PhotoFields{"Old c", "", "", 2004, 7, 9, 12, 0, 0});
    }

    // Declared before stateHome, and members are built in declaration order, so the scratch folder
    // exists when its path is given to XDG_STATE_HOME.
    ScratchDir state;
    // A journal of the test's own.
    ScopedEnvironment stateHome{"XDG_STATE_HOME", state.path()};
    ScratchDir photos;
};

TEST_F(CliImportTest, AListedTableEditedAndImportedShowsThenWritesTheChangedFieldsAsOneUndoableBatch)
{
    // Run from inside the photos folder with ".", so each row's file cell is a bare name such as
    // a.jpg.
    const auto listed = Cli({"list", "--tsv", "."}, photos.path());
    ASSERT_EQ(listed.status, 0);
    auto rows = clitest::ParseTsv(listed.output);
    // One header row plus one row per photo; the cells are file, description, comment, date and
    // artist, which is why the edits below use indexes 1, 3 and 4.
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(rows[1][0], "a.jpg");
    rows[1][1] = "New a";              // description
    rows[1][4] = "";                   // artist removed
    rows[2][3] = "2005-01-02 03:04:05";  // b's date
    std::string table;
    // Rejoins the rows with tabs and a newline after each row, adding no quoting, so none of the
    // edited cells may hold a tab or a line end.
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            table += (i ? "\t" : "") + row[i];
        table += "\n";
    }
    // Beside the photos, so the relative names hold; a sub-folder's table
    // would name them ../a.jpg.
    WriteText(photos.file("captions.tsv"), table);
    // Taken after captions.tsv is written, so the dry run's comparison covers the table file as
    // well as the photos.
    const auto before = Snapshot(photos.path());

    // Without --apply the import only reports: one line per changed field, 'unchanged' for a photo
    // whose row changes nothing, and no file is touched.
    const auto dryRun = Cli({"import", "captions.tsv"}, photos.path());
    EXPECT_EQ(dryRun.status, 0) << dryRun.errors;
    EXPECT_EQ(clitest::Lines(dryRun.output),
              (std::vector<std::string>{"a.jpg: description: 'Old a' -> 'New a'", "a.jpg: artist: 'Anne' -> ''",
                                        "b.jpg: date: '2004-07-09 11:00:00' -> '2005-01-02 03:04:05'",
                                        "c.jpg: unchanged"}));
    EXPECT_EQ(Snapshot(photos.path()), before);

    // From elsewhere: the names stay relative to the table's folder.
    const auto applied = Cli({"import", "--apply", photos.file("captions.tsv")});
    // Run from the test's own working folder with an absolute table path, so the bare names in the
    // table can only resolve against the table's folder.
    EXPECT_EQ(applied.status, 0) << applied.errors;
    EXPECT_NE(applied.output.find("a.jpg: wrote"), std::string::npos) << applied.output;
    EXPECT_EQ(Shown(photos.path(), "a.jpg")["description"], "New a");
    EXPECT_EQ(Shown(photos.path(), "a.jpg")["artist"], "");
    // The comment column was left as listed, so a's comment must survive while its description and
    // artist change.
    EXPECT_EQ(Shown(photos.path(), "a.jpg")["comment"], "Comment a");
    EXPECT_EQ(Shown(photos.path(), "b.jpg")["date"], "2005-01-02 03:04:05");
    // c's row matched its fields, so its file state is identical to before the import.
    EXPECT_EQ(Snapshot(photos.path()).at("c.jpg"), before.at("c.jpg"));

    // Reads the journal the import wrote under the scoped XDG_STATE_HOME; the batch names the two
    // photos written (a and b), and undoing it restores the snapshot exactly.
    const auto undone = Cli({"undo", "--apply"});
    EXPECT_EQ(undone.status, 0) << undone.output << undone.errors;
    EXPECT_NE(undone.output.find("lumitag-cli import --apply: 2 photos written"), std::string::npos) << undone.output;
    EXPECT_EQ(Snapshot(photos.path()), before);
}

// Quoted cells carry a comma, doubled quotes and a CR LF; the header puts the columns in another
// order than list does; the dates come in three spellings.
TEST_F(CliImportTest, ASpreadsheetsCsvWithQuotesCommasAndLineEndsInCells)
{
    // As LibreOffice saves it: CR LF line ends, quotes where needed, the
    // columns in its own order, and a blank last line.
    const std::string csv =
        "artist,file,description,date,comment\r\n"
        "\"Smith, Anne\",a.jpg,\"She said \"\"cheese\"\"\",2004-07-09 10:00:00,\"Line one\r\nLine two\"\r\n"
        "Bob,b.jpg,Old b,2006-03-04T05:06:07,\r\n"
        "Carl,c.jpg,Old c,2007:08:09 10:11:12,\r\n"
        "\r\n";
    WriteText(photos.file("captions.csv"), csv);
    const auto applied = Cli({"import", "--apply", "captions.csv"}, photos.path());
    EXPECT_EQ(applied.status, 0) << applied.output << applied.errors;
    // The CR LF inside the quoted comment cell is stored as a single LF, while the CR LF ending
    // each row only ends the row.
    const auto a = Shown(photos.path(), "a.jpg");
    EXPECT_EQ(a["artist"], "Smith, Anne");
    EXPECT_EQ(a["description"], "She said \"cheese\"");
    EXPECT_EQ(a["comment"], "Line one\nLine two");
    // A 'T' between date and time and colons between date parts are both accepted; show prints
    // each as 'YYYY-MM-DD hh:mm:ss'.
    EXPECT_EQ(Shown(photos.path(), "b.jpg")["date"], "2006-03-04 05:06:07");
    EXPECT_EQ(Shown(photos.path(), "c.jpg")["date"], "2007-08-09 10:11:12");

    // Semicolons between cells, as a French spreadsheet writes them.
    WriteText(photos.file("fr.csv"), "file;description\nc.jpg;\"Plage; été\"\n");
    EXPECT_EQ(Cli({"import", "--apply", "fr.csv"}, photos.path()).status, 0);
    EXPECT_EQ(Shown(photos.path(), "c.jpg")["description"], "Plage; été");
}

TEST_F(CliImportTest, MissingPhotosAndUnknownColumnsAreReportedAndTheRestIsWritten)
{
    WriteText(photos.file("t.csv"), "file,description,rating\na.jpg,New a,5\ngone.jpg,x,1\n");
    const auto result = Cli({"import", "--apply", "t.csv"}, photos.path());
    // Status 1, unlike the 2 of a malformed file: the problems are reported, yet a.jpg, an
    // existing photo with a known column, is still written.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("column 'rating' is not known"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("line 3: 'gone.jpg' does not exist"), std::string::npos) << result.errors;
    EXPECT_EQ(Shown(photos.path(), "a.jpg")["description"], "New a");
}

TEST_F(CliImportTest, AFileInTheWrongFormIsRefusedWithItsLineAndNothingIsWritten)
{
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"quote never closed", "file,description\na.jpg,x\nb.jpg,\"open\nc.jpg,y\n", "line 3: a quoted cell is never closed"},
        {"text after a quote", "file,description\na.jpg,\"x\"y\n", "line 2: text after the closing quote"},
        {"too many cells", "file\tdescription\na.jpg\tx\tz\n", "line 2: 3 cells where the header line has 2"},
        {"cells of a quoted line end counted", "file,comment\na.jpg,\"1\n2\"\nb.jpg\n", "line 4: 1 cells"},
        {"no file column", "name,description\na.jpg,x\n", "line 1: no 'file' column"},
        {"bad date", "file,date\na.jpg,2004-07-09 10:00:00\nb.jpg,31/02/2004\n", "line 3: '31/02/2004' is no date"},
        {"a photo twice", "file,description\na.jpg,x\n./a.jpg,y\n", "line 3: './a.jpg' is on line 2 already"},
        {"empty", "", "line 1: the file is empty"},
        {"a NUL cell", "file\tdescription\na.jpg\tok\nb.jpg\tcut\\x00here\n", "line 3: the description cell holds a NUL byte"},
        {"a raw NUL", std::string("file,artist\na.jpg,A\0B\n", 20), "line 2: the artist cell holds a NUL byte"},
        {"a Latin-1 table", "file,description\na.jpg,caf\xE9\n", "line 2: the description cell is not valid UTF-8 text (caf\\xE9)"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's name, since one loop runs every case.
        SCOPED_TRACE(c.what);
        // Every case rewrites the same bad.csv, so the snapshot is taken after writing it and each
        // case compares against its own state.
        WriteText(photos.file("bad.csv"), c.text);
        const auto before = Snapshot(photos.path());
        const auto result = Cli({"import", "--apply", "bad.csv"}, photos.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find("nothing written"), std::string::npos) << result.errors;
        EXPECT_EQ(Snapshot(photos.path()), before);
    }
}

// 'list --tsv FOLDER' names photos from the working folder: the table
// imports from there wherever it was saved, and a name that two folders
// hold for two photos is refused.
TEST_F(CliImportTest, ATableListedFromTheWorkingFolderImportsFromItWhereverItIsSaved)
{
    // A working folder holding the photos as Photos and a separate tables folder, so the table is
    // saved somewhere other than where its names were listed from.
    ScratchDir work;
    std::filesystem::create_directories(work.file("tables"));
    // Moves the whole photos folder; from here on the photos are reached only through
    // work.file("Photos").
    std::filesystem::rename(photos.path(), work.file("Photos"));
    // Listing "Photos" from work makes every file cell start with the folder argument, as in
    // Photos/a.jpg.
    const auto listed = Cli({"list", "--tsv", "Photos"}, work.path());
    ASSERT_EQ(listed.status, 0) << listed.errors;
    auto rows = clitest::ParseTsv(listed.output);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][0], "Photos/a.jpg");
    rows[1][1] = "New a";
    std::string table;
    // Rebuilds each row from its first five cells only, tab separated.
    for (const auto& row : rows)
        table += row[0] + "\t" + row[1] + "\t" + row[2] + "\t" + row[3] + "\t" + row[4] + "\n";
    WriteText(work.file("tables/captions.tsv"), table);

    // The names in tables/captions.tsv are relative to work, not to tables/, and the import still
    // finds work/Photos/a.jpg.
    const auto applied = Cli({"import", "--apply", "tables/captions.tsv"}, work.path());
    EXPECT_EQ(applied.status, 0) << applied.output << applied.errors;
    EXPECT_EQ(Shown(work.file("Photos"), "a.jpg")["description"], "New a");

    // Photos/a.jpg beside the table too, another photo: which one is meant
    // is not known, and nothing is written.
    std::filesystem::create_directories(work.file("tables/Photos"));
    // A second photo at tables/Photos/a.jpg, so 'Photos/a.jpg' now resolves both beside the table
    // and from the working folder.
    MakePhoto(work.file("tables/Photos/a.jpg"), PhotoFields{"Other a", "", "", 2004, 7, 9, 10, 0, 0});
    WriteText(work.file("tables/captions.tsv"), "file\tdescription\nPhotos/a.jpg\tNewer\n");
    const auto before = Snapshot(work.path());
    const auto refused = Cli({"import", "--apply", "tables/captions.tsv"}, work.path());
    // An ambiguous name is refused like a malformed file: status 2, and the snapshot of the whole
    // work tree, both photos and the table, is unchanged.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.errors.find("line 2: 'Photos/a.jpg' names two photos"), std::string::npos) << refused.errors;
    EXPECT_EQ(Snapshot(work.path()), before);
}

}  // namespace
