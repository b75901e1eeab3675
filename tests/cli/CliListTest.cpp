// list, show and trace of the installed binary against the window and the
// engine on the same files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLocale>
#include <QTreeWidget>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "CliTestSupport.h"
#include "app/window/Frmmainmodule.h"
#include "catalogue/DateTimeValue.h"
#include "cli/CliOutput.h"
#include "exif/Exif_stl.h"
#include "support/WindowTestSupport.h"
#include "util/Utf8.h"

namespace fs = std::filesystem;
using namespace testsupport;
using clitest::Cli;
using Table = std::vector<std::vector<std::string>>;

namespace {

// The window's rows, its date text turned into the tool's.
Table WindowRows(const TfrmMain& window)
{
    // Reads each top-level row of the window's file list. Column 3 holds the window's date text;
    // it is parsed back and printed with the tool's IsoDateText, and left empty when it does not
    // parse, so an undated row compares with the tool's empty date cell.
    Table rows;
    for (int i = 0; i < window.lvFiles->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = window.lvFiles->topLevelItem(i);
        const auto date = lumitag::ParseDateText(item->text(3));
        rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString(),
                        date ? lumitag::cli::IsoDateText(*date) : "", item->text(4).toStdString()});
    }
    return rows;
}

class CliListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Options are reset and the default locale set to C, so the window's texts do not depend
        // on the machine running the test.
        ResetOptions();
        QLocale::setDefault(QLocale::c());
    }
    ScratchDir scratch;
};

TEST_F(CliListTest, ListGivesTheWindowsRowsInItsOrder)
{
    LUMITAG_REQUIRE_SAMPLES();
    clitest::CopySamplesInto(scratch.path());
    // What the order rules need beside the cameras: texts, an undated and an
    // unreadable photo, a later folder, a folder named like a photo.
    MakePhoto(scratch.file("made.JPEG"), {"  Beach\tparty ", "Summer", "Anne", 2004, 7, 9, 0, 0, 0});
    MakePhoto(scratch.file("2004/undated.jpg"), clitest::DescriptionOnly("No date here"));
    // Four bytes of text under a .jpg name: a file the listing must still show though its EXIF
    // cannot be read.
    WriteBytes(scratch.file("2004/notes.jpg"), {'t', 'e', 'x', 't'});
    // A directory whose name ends in .jpg, which must not be taken for a photo.
    fs::create_directories(scratch.file("2005/folder.jpg"));
    MakePhoto(scratch.file("2005/z.jpg"), {"", "", "", 2005, 1, 1, 12, 0, 0});

    auto window = OpenWindow({QString::fromStdString(scratch.path())});
    // Both modes are checked against one window, which reloads its list after the recursive box is
    // set.
    for (const bool recursive : {false, true}) {
        SCOPED_TRACE(recursive ? "recursive" : "one folder");
        window->chkRecursive->setChecked(recursive);
        window->LoadFileList();
        std::vector<std::string> arguments = {"list", "--tsv", scratch.path()};
        // --recursive goes right after "list" so the folder stays the last argument.
        if (recursive)
            arguments.insert(arguments.begin() + 1, "--recursive");
        const auto result = Cli(arguments);
        ASSERT_EQ(result.status, 0) << result.errors;
        // The table names each photo from the working folder.
        Table expected = WindowRows(*window);
        // The window shows names relative to the opened folder, while the tool prints them with
        // the folder argument in front, so that prefix is added before comparing.
        for (auto& row : expected)
            row[0] = scratch.path() + row[0];
        EXPECT_EQ(clitest::TsvBody(result.output), expected);
    }
    // More than 20 rows, so the comparison cannot pass with both sides empty or nearly so.
    EXPECT_GT(window->lvFiles->topLevelItemCount(), 20);
}

// Scans of old photos: dates before 30 December 1899 come in time order,
// after the undated photo, in the list and in a rename, and keep their dates.
TEST_F(CliListTest, OldPhotosListAndRenameInTimeOrderAfterUndatedOnes)
{
    // Made in the reverse of their time order (20, 10 then 8 hours), so a listing in creation or
    // name order would fail; p4 has no date.
    MakePhoto(scratch.file("p1.jpg"), {"", "", "", 1850, 1, 1, 20, 0, 0});
    MakePhoto(scratch.file("p2.jpg"), {"", "", "", 1850, 1, 1, 10, 0, 0});
    MakePhoto(scratch.file("p3.jpg"), {"", "", "", 1850, 1, 1, 8, 0, 0});
    MakePhoto(scratch.file("p4.jpg"));

    const auto list = Cli({"list", "--tsv", scratch.path()});
    ASSERT_EQ(list.status, 0) << list.errors;
    Table listed;
    for (const auto& row : clitest::TsvBody(list.output))
        listed.push_back({fs::path(row.at(0)).filename().string(), row.at(3)});
    // The undated photo comes first, then the old photos by ascending time, each with its 1850
    // date intact.
    EXPECT_EQ(listed, (Table{{"p4.jpg", ""},
                             {"p3.jpg", "1850-01-01 08:00:00"},
                             {"p2.jpg", "1850-01-01 10:00:00"},
                             {"p1.jpg", "1850-01-01 20:00:00"}}));

    // %N-%Y: the running number, a dash, then the year; the rows come in the same order as the
    // list.
    const auto rename = Cli({"rename", "--tsv", "--language", "en", "--pattern", "%N-%Y", scratch.path()});
    ASSERT_EQ(rename.status, 0) << rename.errors;
    Table renamed;
    for (const auto& row : clitest::TsvBody(rename.output))
        renamed.push_back({fs::path(row.at(0)).filename().string(), row.at(1)});
    // The undated photo is named from its file's time: only its number is checked.
    ASSERT_EQ(renamed.size(), 4u);
    // Keeps only the first two characters, "1-", since the rest of the undated name comes from the
    // file's modification time.
    renamed[0][1] = renamed[0][1].substr(0, 2);
    EXPECT_EQ(renamed, (Table{{"p4.jpg", "1-"}, {"p3.jpg", "2-1850.jpg"},
                              {"p2.jpg", "3-1850.jpg"},
                              {"p1.jpg", "4-1850.jpg"}}));
}

TEST_F(CliListTest, FormatsCarryTheSameRows)
{
    // The description holds UTF-8, a backslash and double quotes, the comment a control byte, so
    // both formats must escape the same texts and still agree.
    MakePhoto(scratch.file("a.jpg"), {"Caf\xC3\xA9 \\ \"quoted\"", "line\x01", "", 2004, 7, 9, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"));
    const auto tsv = Cli({"list", "--tsv", scratch.path()});
    const auto json = Cli({"list", "--json", scratch.path()});
    ASSERT_EQ(tsv.status, 0);
    ASSERT_EQ(json.status, 0);
    const Table rows = clitest::ParseTsv(tsv.output);
    ASSERT_EQ(rows.front(), (std::vector<std::string>{"file", "description", "comment", "date", "artist"}));
    const auto parsed = nlohmann::json::parse(json.output);
    // The JSON array holds one object per photo; the TSV has one more row, its header.
    ASSERT_EQ(parsed.size() + 1, rows.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
        for (size_t c = 0; c < rows[0].size(); ++c) {
            // Each TSV header names a JSON key; at() throws if a key is absent, failing the test.
            const auto& value = parsed[i].at(rows[0][c]);
            // JSON says null where the table and TSV leave a date empty.
            EXPECT_EQ(value.is_null() ? "" : value.get<std::string>(), rows[i + 1][c]) << rows[0][c];
        }
    }
    // b has no date, so it comes first, and its JSON date is null where the TSV cell is empty; a
    // is second.
    EXPECT_TRUE(parsed[0]["date"].is_null());
    EXPECT_EQ(parsed[1]["description"], "Caf\xC3\xA9 \\ \"quoted\"");
}

TEST_F(CliListTest, ShowGivesTheRecordsOfTheNamedFiles)
{
    MakePhoto(scratch.file("a.jpg"), {" Beach ", "Summer", "Anne", 2004, 7, 9, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"), {"?", "?", "?"});
    WriteBytes(scratch.file("text.jpg"), {'t', 'e', 'x', 't'});
    // The rows come in the order the files were named, not sorted; text.jpg cannot be read, so the
    // status is 1 with one error line, yet it still gets a row.
    const auto result = Cli({"show", "--tsv", "b.jpg", "a.jpg", "text.jpg"}, scratch.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(clitest::Lines(result.errors),
              (std::vector<std::string>{"lumitag-cli show: Error: EXIF information from '" + scratch.file("text.jpg")
                                        + "' could not be read."}));
    // a's description " Beach " is shown trimmed; the unreadable text.jpg gets the same "?" cells
    // as b, whose fields really hold "?".
    EXPECT_EQ(clitest::TsvBody(result.output),
              (Table{{"b.jpg", "?", "?", "", "?"},
                     {"a.jpg", "Beach", "Summer", "2004-07-09 10:00:00", "Anne"},
                     {"text.jpg", "?", "?", "", "?"}}));
}

TEST_F(CliListTest, TraceIsTheEnginesTraceOfTheRead)
{
    LUMITAG_REQUIRE_SAMPLES();
    // One readable and one damaged sample, so both the success and the failure trace are compared.
    for (const auto& sample : {std::string("Canon_40D.jpg"), std::string("corrupted.jpg")}) {
        SCOPED_TRACE(sample);
        const std::string copy = scratch.file(sample);
        CopyFile(SamplesDir() + sample, copy);
        // Appends each traced piece with invalid UTF-8 bytes escaped, giving the text the tool is
        // expected to print for the same read.
        struct Collector : Texif_stl::tracer {
            void trace(const std::string& text) override { collected += kivUtil::utf8::EscapeInvalidBytes(text); }
            std::string collected;
        } collector;
        Texif_stl exif;
        exif.tracer = &collector;
        // The engine's own read result sets the expectations: status 0 and no error line when it
        // reads, status 1 and one error line when not.
        const bool read = exif.read_jpeg(copy);

        const auto result = Cli({"trace", copy});
        EXPECT_EQ(result.status, read ? 0 : 1);
        EXPECT_EQ(result.output, collector.collected);
        // Decoding as UTF-8 and encoding back returns the same bytes only when the output was
        // valid UTF-8.
        EXPECT_TRUE(QString::fromUtf8(result.output).toUtf8().toStdString() == result.output)
            << "the trace is not valid UTF-8";
        // Over 200 bytes, so an empty or cut-off trace cannot match an empty collection.
        EXPECT_GT(result.output.size(), 200u);
        EXPECT_EQ(clitest::Lines(result.errors).size(), read ? 0u : 1u);
    }
}

TEST_F(CliListTest, InstalledBinaryNeedsNoDisplay)
{
    // ldd prints the shared libraries the binary loads: Qt's core library must be there, its GUI
    // and widget libraries must not.
    const auto linked = RunCommand({"ldd", clitest::CliPath()});
    ASSERT_EQ(linked.status, 0);
    EXPECT_NE(linked.output.find("libQt6Core"), std::string::npos);
    EXPECT_EQ(linked.output.find("libQt6Gui"), std::string::npos);
    EXPECT_EQ(linked.output.find("libQt6Widgets"), std::string::npos);
    MakePhoto(scratch.file("a.jpg"), clitest::DescriptionOnly("Beach"));
    // env -u removes the display variables for the child only, so the list must run with no
    // display at all.
    const auto result = RunCommand({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                    clitest::CliPath(), "list", "--tsv", scratch.path()});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(clitest::ParseTsv(result.output).at(1).at(1), "Beach");
}

TEST(CliOutputTest, TableAlignsByDisplayWidthAndKeepsOneLinePerRow)
{
    lumitag::cli::Rows rows;
    // The first string of each pair is printed as the column heading.
    rows.columns = {{"File", "file"}, {"Text", "text"}, {"Flag", "flag"}};
    // Cells mix strings, a null and booleans: true prints as "yes", while null and false print
    // nothing and the trailing blanks are dropped, as the second row shows. The tab and newline
    // print as \t and \n so each row stays one line. Widths: the longest name, plain-name.jpg, is
    // 14 columns plus two spaces, 16; the first name is 4 wide columns plus ".jpg", 8, so it gets
    // 8 spaces; "a\tb\nc" is 7 characters plus two, 9.
    rows.cells = {{std::string("\xE5\x86\x99\xE7\x9C\x9F.jpg"), std::string("a\tb\nc"), true},
                  {std::string("e\xCC\x81.jpg"), nullptr, false},
                  {std::string("plain-name.jpg"), std::string("x"), true}};
    std::ostringstream out;
    lumitag::cli::WriteRows(out, rows, lumitag::cli::OutputFormat::Table);
    // Two wide characters take four columns; e and a combining accent one.
    EXPECT_EQ(clitest::Lines(out.str()), (std::vector<std::string>{
                                             "File            Text     Flag",
                                             "\xE5\x86\x99\xE7\x9C\x9F.jpg        a\\tb\\nc  yes",
                                             "e\xCC\x81.jpg",
                                             "plain-name.jpg  x        yes",
                                         }));
}

}  // namespace
