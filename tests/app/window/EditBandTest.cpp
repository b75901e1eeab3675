// The edit band driven through the real window with the keys a user presses;
// what was written is read back with exiftool, an independent reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QToolButton>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/window/FieldSuggestions.h"
#include "app/window/Frmmainmodule.h"
#include "app/window/SelectionEditor.h"
#include "catalogue/CatalogueTestSupport.h"
#include "metadata/MetadataTestSupport.h"
#include "catalogue/EditProposals.h"
#include "catalogue/PhotoEdit.h"
#include "catalogue/Titem.h"
#include "options/LumitagOptions.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "util/kivUtil.h"

namespace fs = std::filesystem;
using namespace testsupport;
using Fields = std::vector<std::string>;

namespace {

constexpr const char* kTitle = "Lumitag";
constexpr std::time_t kParisJuly14At1030 = 1089793800;  // 14/07/2004 10:30:00 in Paris
constexpr timespec kOldAccess{1'000'000'000, 5};
constexpr timespec kOldModification{1'100'000'000, 7};

// ImageDescription, UserComment, Artist, DateTimeOriginal, DateTime and
// DateTimeDigitized as exiftool reads them; "-" for a missing tag.
Fields ExifFields(const std::string& path)
{
    const auto result = RunCommand({"exiftool", "-s3", "-f", "-charset", "exif=utf8", "-ImageDescription",
                                    "-UserComment", "-Artist", "-DateTimeOriginal", "-ModifyDate", "-CreateDate",
                                    path});
    EXPECT_EQ(result.status, 0) << result.errors;
    Fields fields;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        fields.push_back(line);
    return fields;
}

// The three texts followed by the three dates.
Fields WithDates(Fields texts, const std::string& date)
{
    texts.insert(texts.end(), {date, date, date});
    return texts;
}

// The bytes from the start-of-scan segment to the end of the file, found by
// walking the segments (an EXIF thumbnail holds a start of scan of its own).
std::vector<std::uint8_t> ImageData(const std::string& path)
{
    const auto bytes = ReadBytes(path);
    size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xDA)
        at += 2 + (bytes[at + 2] << 8 | bytes[at + 3]);
    EXPECT_TRUE(at + 2 <= bytes.size() && bytes[at + 1] == 0xDA) << "no image data in " << path;
    return {bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size())), bytes.end()};
}

std::string Title(const TfrmMain& window)
{
    return window.windowTitle().toStdString();
}

void Press(QWidget* widget, int key)
{
    PressKey(widget, key);
    ProcessEvents();
}

// Replaces the field's text as a user does: focus, select all, type.
void Type(QLineEdit* field, const QString& text)
{
    field->setFocus(Qt::MouseFocusReason);
    ProcessEvents();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

void Select(TfrmMain& window, const QString& caption)
{
    const auto rows = window.lvFiles->findItems(caption, Qt::MatchExactly, 0);
    ASSERT_EQ(rows.size(), 1) << caption.toStdString();
    window.lvFiles->setCurrentItem(rows.front());
    window.lvFiles->setFocus();
    ProcessEvents();
}

std::vector<std::string> RowTexts(const TfrmMain& window, const QString& caption)
{
    const auto rows = window.lvFiles->findItems(caption, Qt::MatchExactly, 0);
    std::vector<std::string> texts;
    for (int column = 1; !rows.isEmpty() && column < 5; ++column)
        texts.push_back(rows.front()->text(column).toStdString());
    return texts;
}

// The texts of the four fields and which of them carry the modified mark.
struct Band {
    std::vector<std::string> texts;
    std::vector<bool> marks;
    friend bool operator==(const Band&, const Band&) = default;
};

Band BandOf(const TfrmMain& window)
{
    Band band;
    for (const QLineEdit* field : {window.txDescription, window.txUserComment, window.txArtist, window.txDate}) {
        band.texts.push_back(field->text().toStdString());
        band.marks.push_back(field->isModified());
    }
    return band;
}

std::ostream& operator<<(std::ostream& out, const Band& band)
{
    for (size_t i = 0; i < band.texts.size(); ++i)
        out << "'" << band.texts[i] << "'" << (band.marks[i] ? "*" : "") << " ";
    return out;
}

class EditBandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HaveProgram("exiftool")) << "exiftool is needed (scripts/install-deps.sh installs it)";
        ResetOptions();
        fs::remove(TFieldSuggestions::DefaultHistoryPath());  // no values of another test offered
    }

    // The program on the scratch folder, with the preview off so that the
    // caption shows this band's statuses only, and the proposals of the
    // options known.
    std::unique_ptr<TfrmMain> Open()
    {
        auto window = OpenWindow({QString::fromStdString(scratch.path())});
        window->chkPreview->setChecked(false);
        window->chkPreviewClick();
        // No picture is read behind the test's back once it starts.
        EXPECT_TRUE(WaitFor([&] { return window->PreviewsIdle(); }));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        auto& options = LumitagOptions();
        options.default_artist.clear();
        options.default_user_comment.clear();
        options.last_description.clear();
        options.default_description_option = 0;
        options.focus_action_option = 0;
        options.change_file_date = false;
        return window;
    }

    const catalogue_test::ScopedTimeZone paris{catalogue_test::kParisTime};
    const catalogue_test::ScopedDefaultLocale british{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    ScratchDir scratch;
};

TEST_F(EditBandTest, EnterOnARowProposesValuesForTheEmptyFields)
{
    MakePhoto(scratch.file("IMG_0012.jpg"), {"", "", "", 2004, 7, 14, 10, 0, 0});
    MakePhoto(scratch.file("2004.07.14 Beach.jpg"), {"", "", "", 2004, 7, 14, 10, 0, 0});
    MakePhoto(scratch.file("Named.jpg"), {"Kept", "Own comment", "Bob", 2004, 7, 14, 10, 0, 0});
    auto window = Open();
    auto& options = LumitagOptions();
    options.default_user_comment = "Holiday";
    options.default_artist = "Anne";
    options.last_description = "Last";
    options.firstDescription = "First";

    const std::string date = "14/07/2004 10:00:00";
    const struct {
        int option;
        const char* caption;
        Band proposed;
    } cases[] = {
        {0, "IMG_0012.jpg", {{"", "Holiday", "Anne", date}, {false, true, true, false}}},
        {1, "IMG_0012.jpg", {{"IMG_0012", "Holiday", "Anne", date}, {true, true, true, false}}},
        {1, "2004.07.14 Beach.jpg", {{"14 Beach", "Holiday", "Anne", date}, {true, true, true, false}}},
        {2, "IMG_0012.jpg", {{"Last", "Holiday", "Anne", date}, {true, true, true, false}}},
        {3, "IMG_0012.jpg", {{"First", "Holiday", "Anne", date}, {true, true, true, false}}},
        {2, "Named.jpg", {{"Kept", "Own comment", "Bob", date}, {false, false, false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " on " << c.caption);
        options.default_description_option = c.option;
        Select(*window, c.caption);
        const Band shown = BandOf(*window);
        Press(window->lvFiles, Qt::Key_Return);
        EXPECT_TRUE(window->EditMode());
        EXPECT_EQ(BandOf(*window), c.proposed);
        EXPECT_EQ(QApplication::focusWidget(), window->txDescription);  // the first Change begins there
        EXPECT_TRUE(window->btValidate->isEnabled() && window->btCancel->isEnabled());
        EXPECT_FALSE(window->btChange->isEnabled());
        EXPECT_FALSE(window->txDescription->isReadOnly());

        Press(window->txDescription, Qt::Key_Escape);
        EXPECT_FALSE(window->EditMode());
        EXPECT_EQ(BandOf(*window), shown);  // the row's texts are back
        EXPECT_TRUE(window->txDescription->isReadOnly());
        EXPECT_EQ(QApplication::focusWidget(), window->lvFiles);
    }
}

TEST_F(EditBandTest, AnEmptyDateIsProposedFromTheNeighboursOfTheSameFolder)
{
    MakePhoto(scratch.file("a.jpg"), {"", "", "", 2004, 7, 14, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"));
    MakePhoto(scratch.file("c.jpg"), {"", "", "", 2004, 7, 14, 10, 5, 0});
    fs::create_directory(scratch.file("s1"));
    MakePhoto(scratch.file("s1/a.jpg"));
    MakePhoto(scratch.file("s1/b.jpg"), {"", "", "", 2004, 7, 14, 10, 5, 0});
    fs::create_directory(scratch.file("s2"));
    MakePhoto(scratch.file("s2/a.jpg"));
    SetTimes(scratch.file("s2/a.jpg"), kOldAccess, {kParisJuly14At1030, 0});
    WriteBytes(scratch.file("s2/b.jpg"), {'t', 'e', 'x', 't'});
    auto window = Open();
    window->chkRecursive->setChecked(true);
    window->chkRecursiveClick();
    window->lvFilesColumnClick(0);  // by name, so undated photos lie between dated ones

    const struct {
        const char* caption;
        const char* proposal;
        const char* source;
    } cases[] = {
        {"b.jpg", "14/07/2004 10:00:01", "neighbour's date + 1 s"},       // after the previous
        {"s1/a.jpg", "14/07/2004 10:04:59", "neighbour's date - 1 s"},    // c.jpg lies in another folder: before the next
        {"s2/a.jpg", "14/07/2004 10:30:00", "the file's modification time"},  // unreadable next
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        Select(*window, c.caption);
        Press(window->lvFiles, Qt::Key_Return);
        EXPECT_EQ(window->txDate->text().toStdString(), c.proposal);
        EXPECT_EQ(window->txDate->toolTip().toStdString(), std::string("Proposed from ") + c.source + ": Enter writes it.");
        EXPECT_TRUE(window->txDate->isModified());
        Press(window->txDate, Qt::Key_Escape);
    }
}

// A run of Enter presses: each validates, writes and starts the next edit
// with the same field in focus and its focus action applied; the last row
// ends the run.
TEST_F(EditBandTest, EnterValidatesAndMovesOnUntilTheLastRow)
{
    MakePhoto(scratch.file("p1.jpg"));
    MakePhoto(scratch.file("p2.jpg"));
    MakePhoto(scratch.file("p3.jpg"), {"Old", "", "Bob", 2004, 7, 15, 9, 0, 0});
    SetTimes(scratch.file("p1.jpg"), kOldAccess, {kParisJuly14At1030, 0});
    SetTimes(scratch.file("p2.jpg"), kOldAccess, kOldModification);
    const auto p1Image = ImageData(scratch.file("p1.jpg"));
    const auto p3Bytes = ReadBytes(scratch.file("p3.jpg"));
    auto window = Open();
    LumitagOptions().default_description_option = 2;
    LumitagOptions().focus_action_option = 1;

    Press(window->lvFiles, Qt::Key_Return);
    ASSERT_TRUE(window->EditMode());
    Type(window->txDescription, "Beach");
    Type(window->txArtist, "Anne");
    Press(window->txArtist, Qt::Key_Return);

    EXPECT_EQ(Title(*window), "p1.jpg wrote.");
    EXPECT_EQ(ExifFields(scratch.file("p1.jpg")), WithDates({"Beach", "-", "Anne"}, "2004:07:14 10:30:00"));
    EXPECT_EQ(ImageData(scratch.file("p1.jpg")), p1Image);
    EXPECT_EQ(Status(scratch.file("p1.jpg")).st_mtim.tv_sec, kParisJuly14At1030);
    EXPECT_EQ(RowTexts(*window, "p1.jpg"), (std::vector<std::string>{"Beach", "", "14/07/2004 10:30:00", "Anne"}));
    EXPECT_TRUE(LumitagOptions().modified);

    // The next photo is in edit at once, with the last values proposed.
    EXPECT_EQ(window->SelectedFileName(), "p2.jpg");
    EXPECT_EQ(window->lvFiles->selectedItems().size(), 1);
    ASSERT_TRUE(window->EditMode());
    EXPECT_EQ(BandOf(*window), (Band{{"Beach", "", "Anne", "14/07/2004 10:30:01"}, {true, false, true, true}}));
    EXPECT_EQ(QApplication::focusWidget(), window->txArtist);
    EXPECT_EQ(window->txArtist->cursorPosition(), 4);
    EXPECT_FALSE(window->txArtist->hasSelectedText());
    Press(window->txArtist, Qt::Key_Return);

    EXPECT_EQ(Title(*window), "p2.jpg wrote.");
    EXPECT_EQ(ExifFields(scratch.file("p2.jpg")), WithDates({"Beach", "-", "Anne"}, "2004:07:14 10:30:01"));
    EXPECT_EQ(Status(scratch.file("p2.jpg")).st_mtim.tv_nsec, kOldModification.tv_nsec);

    // The last photo: nothing typed, nothing proposed, nothing written.
    EXPECT_EQ(window->SelectedFileName(), "p3.jpg");
    EXPECT_EQ(BandOf(*window), (Band{{"Old", "", "Bob", "15/07/2004 09:00:00"}, {false, false, false, false}}));
    Press(window->txArtist, Qt::Key_Return);
    EXPECT_EQ(Title(*window), "End of the list reached.");
    EXPECT_EQ(ReadBytes(scratch.file("p3.jpg")), p3Bytes);
    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(QApplication::focusWidget(), window->lvFiles);
    EXPECT_TRUE(window->FirstDescriptionPending());
}

// The first validation of a run gives the description proposed by option 3;
// Cancel starts a new run.
TEST_F(EditBandTest, FirstDescriptionOfTheRun)
{
    for (const char* name : {"q1.jpg", "q2.jpg", "q3.jpg", "q4.jpg"})
        MakePhoto(scratch.file(name));
    auto window = Open();
    LumitagOptions().default_description_option = 3;

    Press(window->lvFiles, Qt::Key_Return);
    EXPECT_EQ(window->txDescription->text(), "");
    Type(window->txDescription, "One");
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(window->txDescription->text(), "One");
    Type(window->txDescription, "Two");
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(window->txDescription->text(), "One");  // q3: still the run's first
    Press(window->txDescription, Qt::Key_Escape);
    EXPECT_EQ(window->txDescription->text(), "");

    Press(window->lvFiles, Qt::Key_Return);
    EXPECT_EQ(window->txDescription->text(), "One");
    Type(window->txDescription, "Three");
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(window->SelectedFileName(), "q4.jpg");
    EXPECT_EQ(window->txDescription->text(), "Three");  // a new run began after Cancel
    EXPECT_EQ(LumitagOptions().last_description, "Three");
    for (const auto& [caption, description] : {std::pair{"q1.jpg", "One"}, {"q2.jpg", "Two"}, {"q3.jpg", "Three"}})
        EXPECT_EQ(RowTexts(*window, caption).front(), description) << caption;
}

// Every accepted form of a typed date, in a locale with AM and PM; a text
// that is no date keeps the edit, marks the field, and writes nothing.
TEST_F(EditBandTest, DateFieldEdits)
{
    const catalogue_test::ScopedDefaultLocale american{QLocale(QLocale::English, QLocale::UnitedStates)};
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {
        {"10/22/2008 5:00 PM", "2008:10:22 17:00:00"},  {"10/22/2008 5:00:30 PM", "2008:10:22 17:00:30"},
        {"10/22/2008 17:00:00", "2008:10:22 17:00:00"}, {"10/22/2008 17:01", "2008:10:22 17:01:00"},
        {"2008-10-22 17:05", "2008:10:22 17:05:00"},    {"2008-10-22 17:05:06", "2008:10:22 17:05:06"},
        {"10/22/2008", "2008:10:22 00:00:00"},          {"", "-"},
        {"2008:10:22 17:06:07", "2008:10:22 17:06:07"}, {"2008-10-22T17:07", "2008:10:22 17:07:00"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        MakePhoto(scratch.file("d" + std::to_string(i) + ".jpg"), {"Old", "", "", 2004, 7, 14, 10, 0, 0});
    MakePhoto(scratch.file("z-refused.jpg"), {"Old", "", "", 2004, 7, 14, 10, 0, 0});
    WarningCatcher warnings;
    auto window = Open();
    window->lvFilesColumnClick(0);
    Select(*window, "d0.jpg");
    Press(window->lvFiles, Qt::Key_Return);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(window->txDate, c.typed);
        Press(window->txDate, Qt::Key_Return);
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ExifFields(scratch.file("d" + std::to_string(i) + ".jpg")), WithDates({"Old", "-", "-"}, cases[i].written))
            << cases[i].typed;

    ASSERT_EQ(window->SelectedFileName(), "z-refused.jpg");
    const auto before = ReadBytes(scratch.file("z-refused.jpg"));
    for (const char* refused : {"10/22/2008 5 PM", "22/10/2008", "2008:10:22T17:00"}) {
        SCOPED_TRACE(refused);
        Type(window->txDescription, "New");
        Type(window->txDate, refused);
        Press(window->txDate, Qt::Key_Return);
        EXPECT_TRUE(window->EditMode());
        EXPECT_EQ(window->SelectedFileName(), "z-refused.jpg");
        EXPECT_EQ(Title(*window).rfind("Date not understood, write it like 10/22/2008 5:00:00", 0), 0u) << Title(*window);
        EXPECT_EQ(BandOf(*window).texts, (std::vector<std::string>{"New", "", "", refused}));
        EXPECT_NE(window->txDate->palette().color(QPalette::Base), window->txDescription->palette().color(QPalette::Base));
        // Once the drop-down of earlier dates has closed.
        EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == window->txDate; }));
        EXPECT_EQ(ReadBytes(scratch.file("z-refused.jpg")), before);
    }
    Type(window->txDate, "2008-10-22 17:00");
    EXPECT_EQ(window->txDate->palette().color(QPalette::Base), window->txDescription->palette().color(QPalette::Base));
    Press(window->txDate, Qt::Key_Return);
    EXPECT_EQ(ExifFields(scratch.file("z-refused.jpg")), WithDates({"New", "-", "-"}, "2008:10:22 17:00:00"));
    EXPECT_TRUE(warnings.texts().empty());
}

TEST_F(EditBandTest, FileDatesFollowTheDateFieldOnRequest)
{
    MakePhoto(scratch.file("f1.jpg"), {"D", "C", "A", 2003, 1, 1, 0, 0, 0});
    for (const char* name : {"f2.jpg", "f3.jpg", "f4.jpg"})
        MakePhoto(scratch.file(name), {"D", "C", "A", 2004, 7, 14, 10, 30, 0});
    const auto f2Bytes = ReadBytes(scratch.file("f2.jpg"));
    auto window = Open();
    for (const char* name : {"f1.jpg", "f2.jpg", "f3.jpg", "f4.jpg"})
        SetTimes(scratch.file(name), kOldAccess, kOldModification);
    LumitagOptions().change_file_date = true;

    Press(window->lvFiles, Qt::Key_Return);  // f1: a typed date sets the file's time
    Type(window->txDate, "14/07/2004 10:30:00");
    Press(window->txDate, Qt::Key_Return);
    // Change read f2 again; from here on nothing reads it.
    const timespec f2Access = Status(scratch.file("f2.jpg")).st_atim;
    Press(window->txDate, Qt::Key_Return);  // f2: nothing changed, yet the time is set
    Type(window->txDate, "");               // f3: no date, the time stays
    Press(window->txDate, Qt::Key_Return);
    LumitagOptions().change_file_date = false;  // f4: off, the write keeps the time
    Type(window->txDescription, "X");
    Press(window->txDescription, Qt::Key_Return);

    // Checked before any reader opens the file again: setting the file's
    // time keeps its access time.
    EXPECT_EQ(Status(scratch.file("f2.jpg")).st_atim.tv_sec, f2Access.tv_sec);
    EXPECT_EQ(Status(scratch.file("f2.jpg")).st_atim.tv_nsec, f2Access.tv_nsec);

    const struct {
        const char* name;
        timespec modification;
        Fields written;
    } cases[] = {
        {"f1.jpg", {kParisJuly14At1030, 0}, WithDates({"D", "C", "A"}, "2004:07:14 10:30:00")},
        {"f2.jpg", {kParisJuly14At1030, 0}, WithDates({"D", "C", "A"}, "2004:07:14 10:30:00")},
        {"f3.jpg", kOldModification, WithDates({"D", "C", "A"}, "-")},
        {"f4.jpg", kOldModification, WithDates({"X", "C", "A"}, "2004:07:14 10:30:00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const struct stat status = Status(scratch.file(c.name));
        EXPECT_EQ(status.st_mtim.tv_sec, c.modification.tv_sec);
        EXPECT_EQ(status.st_mtim.tv_nsec, c.modification.tv_nsec);
        EXPECT_NE(status.st_atim.tv_sec, kParisJuly14At1030);  // never set from the date
        EXPECT_EQ(ExifFields(scratch.file(c.name)), c.written);
    }
    EXPECT_EQ(ReadBytes(scratch.file("f2.jpg")), f2Bytes);
}

// A read-only file is written; a write that cannot complete and a file that
// vanished leave everything as it was and say so.
TEST_F(EditBandTest, FilesThatCannotBeWrittenAreLeftAsTheyWere)
{
    MakePhoto(scratch.file("a-readonly.jpg"));
    MakePhoto(scratch.file("b-too-big.jpg"), {}, 640, 480);
    MakePhoto(scratch.file("c-deleted.jpg"));
    MakePhoto(scratch.file("d-last.jpg"));
    ASSERT_EQ(chmod(scratch.file("a-readonly.jpg").c_str(), 0444), 0);
    const auto tooBig = ReadBytes(scratch.file("b-too-big.jpg"));
    ASSERT_GT(tooBig.size(), 4096u);
    WarningCatcher warnings;
    auto window = Open();
    window->StopWatching();  // the deletion below must not reload the list
    const auto entries = FolderEntries(scratch.path());

    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "Read-only");
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(Title(*window), "a-readonly.jpg wrote.");
    EXPECT_EQ(ExifFields(scratch.file("a-readonly.jpg")).front(), "Read-only");
    EXPECT_TRUE(Status(scratch.file("a-readonly.jpg")).st_mode & S_IWUSR);

    Type(window->txDescription, "Too big");
    {
        const ScopedFileSizeLimit limit(4096);
        Press(window->txDescription, Qt::Key_Return);
    }
    EXPECT_EQ(Title(*window), "Failed to write: b-too-big.jpg (the file exceeds the file-size limit)");
    EXPECT_EQ(ReadBytes(scratch.file("b-too-big.jpg")), tooBig);
    EXPECT_EQ(RowTexts(*window, "b-too-big.jpg").front(), "");
    EXPECT_EQ(window->SelectedFileName(), "b-too-big.jpg");  // the run stops there
    EXPECT_TRUE(window->EditMode());
    Press(window->txDescription, Qt::Key_Return);  // and goes on once the write succeeds
    EXPECT_EQ(ExifFields(scratch.file("b-too-big.jpg")).front(), "Too big");
    EXPECT_EQ(window->SelectedFileName(), "c-deleted.jpg");

    Type(window->txDescription, "Gone");
    fs::remove(scratch.file("c-deleted.jpg"));
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(Title(*window),
              "Error: EXIF information from '" + scratch.file("c-deleted.jpg") + "' could not be read.");
    EXPECT_TRUE(window->EditMode());
    EXPECT_EQ(window->SelectedFileName(), "c-deleted.jpg");

    Press(window->txDescription, Qt::Key_Escape);
    Press(window->lvFiles, Qt::Key_Return);
    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"File '" + scratch.file("c-deleted.jpg") +
                                                          "' does not exist! Press the refresh button and try again."}));
    auto remaining = entries;
    remaining.erase(std::find(remaining.begin(), remaining.end(), "c-deleted.jpg"));
    EXPECT_EQ(FolderEntries(scratch.path()), remaining);  // nothing created, no temporary file left
}

// A text field takes what the EXIF block can hold; a longer text is refused
// before anything is read or written, and the edit stays.
TEST_F(EditBandTest, LongTextsAreWrittenWholeOrRefusedNeverCut)
{
    MakePhoto(scratch.file("a.jpg"));
    MakePhoto(scratch.file("b.jpg"));
    auto window = Open();
    const auto untouched = ReadBytes(scratch.file("b.jpg"));

    Press(window->lvFiles, Qt::Key_Return);
    const QString longText(40000, 'l');
    window->txDescription->setText(longText);
    window->txDescription->setModified(true);
    EXPECT_EQ(window->txDescription->text(), longText);
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(Title(*window), "a.jpg wrote.");
    EXPECT_EQ(ExifFields(scratch.file("a.jpg")).front(), longText.toStdString());

    window->txUserComment->setText(QString(70000, 'c'));
    window->txUserComment->setModified(true);
    Press(window->txUserComment, Qt::Key_Return);
    EXPECT_EQ(Title(*window), "Failed to write: b.jpg (the text is longer than the " +
                                  std::to_string(lumitag::MaxFieldBytes()) + " bytes that the EXIF block can hold)");
    EXPECT_TRUE(window->EditMode());
    EXPECT_EQ(window->SelectedFileName(), "b.jpg");
    EXPECT_EQ(ReadBytes(scratch.file("b.jpg")), untouched);
    EXPECT_NE(LumitagOptions().default_user_comment.size(), 70000u);
}

// The selection cleared during an edit: the typed values become proposals,
// nothing is written and the caption claims no write.
TEST_F(EditBandTest, ValidateWithoutASelectedRowStoresTheProposalsOnly)
{
    MakePhoto(scratch.file("a.jpg"));
    MakePhoto(scratch.file("b.jpg"));
    auto window = Open();
    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "First");
    Press(window->txDescription, Qt::Key_Return);
    ASSERT_EQ(Title(*window), "a.jpg wrote.");
    const auto bBytes = ReadBytes(scratch.file("b.jpg"));

    Type(window->txDescription, "Typed");
    Type(window->txArtist, "Who");
    LumitagOptions().change_file_date = true;  // there is no file to date either
    window->lvFiles->clearSelection();
    ProcessEvents();
    Press(window->txArtist, Qt::Key_Return);

    EXPECT_EQ(Title(*window), kTitle);
    EXPECT_EQ(ReadBytes(scratch.file("b.jpg")), bBytes);
    EXPECT_EQ(LumitagOptions().last_description, "Typed");
    EXPECT_EQ(LumitagOptions().default_artist, "Who");
    EXPECT_FALSE(window->EditMode());
    EXPECT_TRUE(window->FirstDescriptionPending());
    EXPECT_FALSE(window->btChange->isEnabled());
}

TEST_F(EditBandTest, EnterAndEscapeByState)
{
    auto window = Open();  // an empty folder: no row
    WarningCatcher warnings;
    Press(window->lvFiles, Qt::Key_Return);
    Press(window->lvFiles, Qt::Key_Escape);
    EXPECT_FALSE(window->EditMode());
    EXPECT_FALSE(window->btChange->isEnabled() || window->btValidate->isEnabled() || window->btCancel->isEnabled());

    MakePhoto(scratch.file("a.jpg"), {"Beach", "", "", 2004, 7, 14, 10, 0, 0});
    window->btRefreshClick();
    Press(window->lvFiles, Qt::Key_Escape);  // browsing: Escape does nothing
    EXPECT_FALSE(window->EditMode());
    EXPECT_TRUE(window->btChange->isEnabled());
    EXPECT_TRUE(window->IsDefaultButton(window->btChange));
    Press(window->lvFiles, Qt::Key_Return);
    EXPECT_TRUE(window->EditMode());
    EXPECT_TRUE(window->IsDefaultButton(window->btValidate));
    EXPECT_TRUE(warnings.texts().empty());
}

// The chosen focus action wins over the field's own focus handling, however
// the focus arrives.
TEST_F(EditBandTest, FocusActionWhateverTheFocusReason)
{
    MakePhoto(scratch.file("a.jpg"), {"Beach", "", "Anne Smith", 2004, 7, 14, 10, 0, 0});
    auto window = Open();
    Press(window->lvFiles, Qt::Key_Return);
    QLineEdit* field = window->txArtist;
    const std::function<void()> entries[] = {
        [&] { field->setFocus(Qt::TabFocusReason); },
        [&] { field->setFocus(Qt::ShortcutFocusReason); },
        [&] { field->setFocus(Qt::OtherFocusReason); },
        [&] { QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() / 2)); },
    };
    const struct {
        int option;
        int cursor;
        bool allSelected;
    } actions[] = {{0, 10, true}, {1, 10, false}, {2, 0, false}};
    for (const auto& action : actions) {
        LumitagOptions().focus_action_option = action.option;
        for (size_t how = 0; how < std::size(entries); ++how) {
            SCOPED_TRACE(testing::Message() << "option " << action.option << ", entry " << how);
            window->txDescription->setFocus(Qt::OtherFocusReason);
            ProcessEvents();
            entries[how]();
            ProcessEvents();
            EXPECT_EQ(window->LastEditField(), field);
            EXPECT_EQ(field->cursorPosition(), action.cursor);
            EXPECT_EQ(field->selectedText().toStdString(), action.allSelected ? "Anne Smith" : "");
        }
    }
}

// A file appearing in the folder during an edit reloads the list only once
// the edit ends, by Enter or by Escape; the typed text is written and the
// same photo stays selected.
TEST_F(EditBandTest, AFolderChangeWaitsForTheEditToEnd)
{
    MakePhoto(scratch.file("a.jpg"), {"", "", "", 2004, 7, 14, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"), {"", "", "", 2004, 7, 14, 11, 0, 0});
    MakePhoto(scratch.file("c.jpg"), {"", "", "", 2004, 7, 14, 12, 0, 0});
    auto window = Open();
    ASSERT_TRUE(window->IsWatching());

    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "Kept");
    MakePhoto(scratch.file("new1.jpg"));  // undated: listed first
    ASSERT_TRUE(WaitFor([&] { return window->ReloadPending(); }));
    ProcessEvents(600);
    EXPECT_TRUE(window->EditMode());
    EXPECT_EQ(window->txDescription->text(), "Kept");
    EXPECT_EQ(window->lvFiles->topLevelItemCount(), 3);
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(ExifFields(scratch.file("a.jpg")).front(), "Kept");
    EXPECT_EQ(window->lvFiles->topLevelItemCount(), 4);
    EXPECT_EQ(window->SelectedFileName(), "b.jpg");  // the run goes on after a.jpg
    EXPECT_TRUE(window->EditMode());

    Type(window->txDescription, "Dropped by Escape");
    MakePhoto(scratch.file("new2.jpg"));
    ASSERT_TRUE(WaitFor([&] { return window->ReloadPending(); }));
    EXPECT_EQ(window->txDescription->text(), "Dropped by Escape");
    Press(window->txDescription, Qt::Key_Escape);
    EXPECT_FALSE(window->ReloadPending());
    EXPECT_EQ(window->lvFiles->topLevelItemCount(), 5);
    EXPECT_EQ(window->SelectedFileName(), "b.jpg");
    EXPECT_TRUE(window->IsWatching());
}

// Another program captions listed photos while the window is open: the list
// shows it without a reload, Change reads the photo again even when the list
// missed it, an edit of that photo keeps what was typed, and no proposal is
// ever written over the other program's value.
TEST_F(EditBandTest, AValueSetByAnotherProgramIsShownAndNeverWrittenOver)
{
    MakePhoto(scratch.file("a.jpg"), {"", "", "", 2004, 7, 14, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"), {"", "", "", 2004, 7, 14, 11, 0, 0});
    MakePhoto(scratch.file("c.jpg"), {"", "", "", 2004, 7, 14, 12, 0, 0});
    const auto otherProgram = [this](const char* name, const char* comment, bool inPlace) {
        const auto result = RunCommand({"exiftool", inPlace ? "-overwrite_original_in_place" : "-overwrite_original",
                                        std::string("-UserComment=") + comment, scratch.file(name)});
        ASSERT_EQ(result.status, 0) << result.errors;
    };
    auto window = Open();
    ASSERT_TRUE(window->IsWatching());
    LumitagOptions().default_user_comment = "Proposed";
    const QTreeWidgetItem* rowA = window->lvFiles->topLevelItem(0);

    // Rewritten in place: the row shows it; the list was not reloaded.
    otherProgram("a.jpg", "Theirs", true);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(*window, "a.jpg").at(1) == "Theirs"; }));
    EXPECT_EQ(window->lvFiles->topLevelItem(0), rowA);
    EXPECT_EQ(window->SelectedFileName(), "a.jpg");
    EXPECT_EQ(window->txUserComment->text(), "Theirs");
    Press(window->lvFiles, Qt::Key_Return);
    EXPECT_EQ(BandOf(*window).texts.at(1), "Theirs");
    EXPECT_FALSE(window->txUserComment->isModified());
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(ExifFields(scratch.file("a.jpg")).at(1), "Theirs");

    // b.jpg is being edited, its empty comment proposed, when another
    // program replaces it through a temporary file: what was typed stays,
    // the proposal gives way to the file's value, the caption says why.
    ASSERT_EQ(window->SelectedFileName(), "b.jpg");
    ASSERT_TRUE(window->EditMode());
    EXPECT_EQ(window->txUserComment->text(), "Proposed");
    Type(window->txDescription, "Typed");
    otherProgram("b.jpg", "Also theirs", false);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(*window, "b.jpg").at(1) == "Also theirs"; }));
    EXPECT_TRUE(window->EditMode());
    EXPECT_EQ(Title(*window), "b.jpg changed on disk. What you typed is kept; Validate writes it onto the new content.");
    EXPECT_EQ(BandOf(*window), (Band{{"Typed", "Also theirs", "", "14/07/2004 11:00:00"}, {true, false, false, false}}));
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(ExifFields(scratch.file("b.jpg")), WithDates({"Typed", "Also theirs", "-"}, "2004:07:14 11:00:00"));
    EXPECT_EQ(window->SelectedFileName(), "c.jpg");
    Press(window->txDescription, Qt::Key_Escape);

    // A change the list has not seen: Change reads the photo again.
    window->StopWatching();
    otherProgram("c.jpg", "Unseen", true);
    EXPECT_EQ(RowTexts(*window, "c.jpg").at(1), "");
    Press(window->lvFiles, Qt::Key_Return);
    EXPECT_EQ(RowTexts(*window, "c.jpg").at(1), "Unseen");
    EXPECT_EQ(BandOf(*window).texts.at(1), "Unseen");
    EXPECT_FALSE(window->txUserComment->isModified());
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(ExifFields(scratch.file("c.jpg")).at(1), "Unseen");
}

// With the preview on, a write that fails stays on its photo with the typed
// values and the reason in the caption, whatever is drawn or loaded next;
// Enter tries again.
TEST_F(EditBandTest, AFailedWriteStopsTheRunAndStaysInTheCaption)
{
    MakePhoto(scratch.file("a.jpg"), {"", "", "", 2004, 7, 14, 10, 0, 0}, 640, 480);
    MakePhoto(scratch.file("b.jpg"), {"", "", "", 2004, 7, 14, 11, 0, 0}, 640, 480);
    const auto aBytes = ReadBytes(scratch.file("a.jpg"));
    auto window = Open();
    window->chkPreview->setChecked(true);
    window->chkPreviewClick();

    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "Typed");
    Type(window->txArtist, "Anne");
    {
        const ScopedFileSizeLimit limit(4096);
        Press(window->txArtist, Qt::Key_Return);
    }
    const std::string failure = Title(*window);
    EXPECT_EQ(failure.rfind("Failed to write: a.jpg (", 0), 0u) << failure;
    window->repaint();
    ProcessEvents(100);
    window->ShowPreview();  // a preview load, as a selection or the check box runs it
    EXPECT_EQ(Title(*window), failure);
    EXPECT_TRUE(window->EditMode());
    EXPECT_EQ(window->SelectedFileName(), "a.jpg");
    EXPECT_EQ(BandOf(*window).texts, (std::vector<std::string>{"Typed", "", "Anne", "14/07/2004 10:00:00"}));
    EXPECT_EQ(window->WriteFailureOf(window->lvFiles->topLevelItem(0)), failure);
    EXPECT_EQ(window->lvFiles->topLevelItem(0)->foreground(0).color(), QColor(Qt::red));
    EXPECT_EQ(ReadBytes(scratch.file("a.jpg")), aBytes);

    Press(window->txArtist, Qt::Key_Return);  // retry
    EXPECT_EQ(ExifFields(scratch.file("a.jpg")), WithDates({"Typed", "-", "Anne"}, "2004:07:14 10:00:00"));
    EXPECT_EQ(window->WriteFailureOf(window->lvFiles->topLevelItem(0)), "");
    EXPECT_EQ(window->SelectedFileName(), "b.jpg");
    EXPECT_EQ(Title(*window), kTitle);  // the next picture loaded

    {
        const ScopedFileSizeLimit limit(4096);
        Press(window->txArtist, Qt::Key_Return);
    }
    EXPECT_EQ(Title(*window).rfind("Failed to write: b.jpg (", 0), 0u);
    Press(window->txArtist, Qt::Key_Escape);
    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(window->txArtist->text(), "");
    EXPECT_FALSE(window->WriteFailureOf(window->lvFiles->topLevelItem(1)).empty());
}

// Enter in the folder box loads the folder typed there, once.
TEST_F(EditBandTest, EnterInTheFolderBoxLoadsThatFolder)
{
    MakePhoto(scratch.file("first.jpg"));
    ScratchDir other;
    MakePhoto(other.file("second.jpg"));
    auto window = Open();
    QLineEdit* folderBox = window->cbLastDirs->lineEdit();
    folderBox->setFocus();
    folderBox->selectAll();
    QTest::keyClicks(folderBox, QString::fromStdString(other.path() + "."));
    EXPECT_TRUE(window->IsDefaultButton(window->btRefresh));
    Press(folderBox, Qt::Key_Return);
    EXPECT_EQ(window->RootFolder(), other.path());
    ASSERT_EQ(window->lvFiles->topLevelItemCount(), 1);
    EXPECT_EQ(window->lvFiles->topLevelItem(0)->text(0), "second.jpg");
    EXPECT_FALSE(window->IsDefaultButton(window->btRefresh));

    // The window system gives the keys to the box, which hands them to its
    // line edit: the same folder change, no caption edit of the list shown.
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(0));
    window->cbLastDirs->setFocus();
    folderBox->selectAll();
    QTest::keyClicks(window->cbLastDirs, QString::fromStdString(scratch.path()));
    EXPECT_TRUE(window->IsDefaultButton(window->btRefresh));
    Press(window->cbLastDirs, Qt::Key_Return);
    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(window->RootFolder(), scratch.path());
    ASSERT_EQ(window->lvFiles->topLevelItemCount(), 1);
    EXPECT_EQ(window->lvFiles->topLevelItem(0)->text(0), "first.jpg");
}

// After a run reached the last row, typing in the list selects nothing else,
// so the next Enter edits the photo still selected.
TEST_F(EditBandTest, TypingAfterTheLastRowMovesNothing)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        MakePhoto(scratch.file(name));
    auto window = Open();
    window->lvFilesColumnClick(0);
    Select(*window, "b.jpg");
    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "B");
    Press(window->txDescription, Qt::Key_Return);
    Type(window->txDescription, "C");
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(Title(*window), "c.jpg wrote. End of the list reached.");
    EXPECT_FALSE(window->EditMode());
    QTest::keyClicks(window->lvFiles, "ab");
    ProcessEvents();
    EXPECT_EQ(window->SelectedFileName(), "c.jpg");
    Press(window->lvFiles, Qt::Key_Return);
    EXPECT_TRUE(window->EditMode());
    EXPECT_EQ(window->SelectedFileName(), "c.jpg");
    EXPECT_EQ(window->txDescription->text(), "C");
}

// A proposal is text that Enter writes: ordinary text (never a placeholder)
// on a tint, with a tooltip naming its source, in the window's language;
// typed and stored values look as usual.
TEST_F(EditBandTest, AProposalIsOrdinaryTextOnATintNamingItsSource)
{
    MakePhoto(scratch.file("a.jpg"), {"Own", "", "", 2004, 7, 14, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"));
    auto window = Open();
    window->lvFilesColumnClick(0);
    Select(*window, "a.jpg");
    LumitagOptions().default_artist = "Anne";
    const auto looksProposed = [](const QLineEdit* field) {
        const bool ordinaryText = !field->font().italic() && field->placeholderText().isEmpty() &&
                                  field->palette().color(QPalette::Text) == QPalette().color(QPalette::Text);
        EXPECT_TRUE(ordinaryText);
        return field->palette().color(QPalette::Base) != QPalette().color(QPalette::Base) &&
               !field->toolTip().isEmpty();
    };
    Press(window->lvFiles, Qt::Key_Return);
    EXPECT_FALSE(looksProposed(window->txDescription));  // stored in the file
    EXPECT_TRUE(looksProposed(window->txArtist));
    EXPECT_EQ(window->txArtist->toolTip(), "Proposed from default artist: Enter writes it.");
    EXPECT_FALSE(looksProposed(window->txDate));
    Type(window->txArtist, "Bob");
    EXPECT_FALSE(looksProposed(window->txArtist));
    Press(window->txArtist, Qt::Key_Return);
    EXPECT_TRUE(looksProposed(window->txArtist));  // b.jpg: Bob proposed
    EXPECT_TRUE(looksProposed(window->txDate));
    EXPECT_EQ(window->txDate->toolTip(), "Proposed from neighbour's date + 1 s: Enter writes it.");
    EXPECT_EQ(window->txArtist->text(), "Bob");
    Press(window->txArtist, Qt::Key_Escape);
    EXPECT_FALSE(looksProposed(window->txArtist) || looksProposed(window->txDate));

    window->cbLanguage->setCurrentIndex(1);
    window->cbLanguageClick();
    Press(window->lvFiles, Qt::Key_Return);
    EXPECT_TRUE(looksProposed(window->txArtist));
    EXPECT_EQ(window->txArtist->toolTip(), "Proposé d'après l'artiste par défaut\u00A0: Entrée l'écrit.");
    EXPECT_EQ(window->txDate->toolTip(), "Proposé d'après la date du voisin + 1 s\u00A0: Entrée l'écrit.");
    Press(window->txArtist, Qt::Key_Escape);
    window->cbLanguage->setCurrentIndex(0);
    window->cbLanguageClick();
}

// The run passes over photos that cannot be read and names them.
TEST_F(EditBandTest, AnUnreadablePhotoIsSkippedByTheRun)
{
    for (const char* name : {"a.jpg", "c.jpg"})
        MakePhoto(scratch.file(name));
    for (const char* name : {"b.jpg", "d.jpg"})
        WriteBytes(scratch.file(name), {'n', 'o', 't', ' ', 'J', 'P', 'E', 'G'});
    auto window = Open();
    window->lvFilesColumnClick(0);
    Select(*window, "a.jpg");
    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "A");
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(window->SelectedFileName(), "c.jpg");
    EXPECT_TRUE(window->EditMode());
    EXPECT_EQ(Title(*window), "a.jpg wrote. Skipped 'b.jpg', it could not be read.");
    Type(window->txDescription, "C");
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(Title(*window), "c.jpg wrote. End of the list reached. Skipped 'd.jpg', it could not be read.");
    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(ExifFields(scratch.file("c.jpg")).front(), "C");
}

// What the band is for: a folder of real camera photos captioned with Enter
// presses alone, the description proposed from each file name.
TEST_F(EditBandTest, AFolderOfCameraPhotosCaptionedByEnterAlone)
{
    LUMITAG_REQUIRE_SAMPLES();
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::uint8_t>> images;
    for (const auto& sample : SampleFiles()) {
        const std::string name = fs::path(sample).filename().string();
        CopyFile(sample, scratch.file(name));
        ASSERT_EQ(chmod(scratch.file(name).c_str(), 0644), 0);
        names.push_back(name);
        images[name] = ImageData(scratch.file(name));
    }
    // ImageDescription, then the tags that must not change, and the date.
    const auto tagsOfEveryPhoto = [&] {
        std::vector<std::string> command = {"exiftool", "-T", "-f", "-charset", "exif=utf8", "-EXIF:ImageDescription",
                                            "-EXIF:Artist", "-EXIF:Make", "-EXIF:Model", "-EXIF:Orientation",
                                            "-EXIF:DateTimeOriginal"};
        for (const auto& name : names)
            command.push_back(scratch.file(name));
        std::istringstream rows(RunCommand(command).output);
        std::vector<Fields> tags;
        for (std::string row; std::getline(rows, row);) {
            std::istringstream cells(row);
            tags.emplace_back();
            for (std::string cell; std::getline(cells, cell, '\t');)
                tags.back().push_back(cell);
        }
        return tags;
    };
    const auto before = tagsOfEveryPhoto();
    ASSERT_EQ(before.size(), names.size());
    auto window = Open();
    LumitagOptions().default_description_option = 1;

    Press(window->lvFiles, Qt::Key_Return);
    for (size_t presses = 0; window->EditMode() && presses <= names.size(); ++presses) {
        const std::string caption = window->SelectedFileName();
        Press(window->focusWidget(), Qt::Key_Return);
        EXPECT_EQ(Title(*window).find("Error"), std::string::npos) << caption;
        EXPECT_EQ(Title(*window).find("Failed"), std::string::npos) << caption;
    }
    EXPECT_FALSE(window->EditMode());

    const auto after = tagsOfEveryPhoto();
    ASSERT_EQ(after.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(after[i].size(), 6u);
        const bool hadDescription = before[i][0] != "-" && !kivUtil::TrimControls(before[i][0]).empty();
        EXPECT_EQ(after[i][0], hadDescription ? before[i][0] : lumitag::DescriptionFromFileName(names[i]));
        EXPECT_EQ(Fields(after[i].begin() + 1, after[i].end() - 1), Fields(before[i].begin() + 1, before[i].end() - 1));
        if (before[i][5] != "-")
            EXPECT_EQ(after[i][5], before[i][5]);
        else
            EXPECT_NE(after[i][5], "-") << "a date was proposed and written";
        EXPECT_TRUE(ImageData(scratch.file(names[i])) == images[names[i]]) << "image data changed";
    }
}

}  // namespace

// Captions that live in XMP or IPTC: shown when EXIF has none, a row whose
// places disagree marked with each place's value, and a validation that
// brings every place in step.
TEST_F(EditBandTest, CaptionsOfOtherPlacesAreShownMarkedAndWrittenTogether)
{
    MakePhoto(scratch.file("a.jpg"), {"", "", "", 2004, 7, 9, 9, 0, 0});
    MakePhoto(scratch.file("b.jpg"), {"Mine", "", "", 2004, 7, 9, 10, 0, 0});
    ASSERT_TRUE(metadatatest::Exiftool({"-XMP-dc:Description=From XMP", "-XMP-dc:Creator=Xavier"}, scratch.file("a.jpg")));
    ASSERT_TRUE(metadatatest::Exiftool({"-IPTC:Caption-Abstract=Theirs"}, scratch.file("b.jpg")));
    auto window = Open();

    const auto rowA = RowTexts(*window, "a.jpg");
    ASSERT_EQ(rowA.size(), 4u);
    EXPECT_EQ(rowA[0], "From XMP");
    EXPECT_EQ(rowA[3], "Xavier");
    const auto rowB = window->lvFiles->findItems("b.jpg", Qt::MatchExactly, 0);
    ASSERT_EQ(rowB.size(), 1);
    EXPECT_EQ(rowB.front()->text(1).toStdString(), "Mine");
    EXPECT_EQ(rowB.front()->toolTip(1).toStdString(), "EXIF: Mine\nIPTC: Theirs");
    EXPECT_TRUE(rowB.front()->font(1).italic());
    EXPECT_TRUE(window->lvFiles->findItems("a.jpg", Qt::MatchExactly, 0).front()->toolTip(1).isEmpty())
        << "an empty EXIF caption does not disagree";
    Select(*window, "a.jpg");
    EXPECT_EQ(window->txDescription->text().toStdString(), "From XMP");
    EXPECT_EQ(window->txArtist->text().toStdString(), "Xavier");

    Select(*window, "b.jpg");
    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "Ours");
    Press(window->txDescription, Qt::Key_Return);
    const auto tags = metadatatest::ExiftoolTags(scratch.file("b.jpg"));
    EXPECT_EQ(tags.at("IFD0:ImageDescription"), "Ours");
    EXPECT_EQ(tags.at("XMP-dc:Description"), "Ours");
    EXPECT_EQ(tags.at("IPTC:Caption-Abstract"), "Ours");
    EXPECT_TRUE(rowB.front()->toolTip(1).isEmpty());
    EXPECT_FALSE(rowB.front()->font(1).italic());
}

// Three rows chosen with Shift+Down and captioned with one description and
// Enter: all three written, the fields they do not share left alone, the
// selection kept; one undo gives all three back byte for byte.
TEST_F(EditBandTest, SeveralRowsCaptionedTogetherAndUndoneAtOnce)
{
    MakePhoto(scratch.file("a.jpg"), {"Same", "C1", "Anne", 2004, 7, 14, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"), {"Same", "C2", "Anne", 2004, 7, 14, 10, 0, 5});
    MakePhoto(scratch.file("c.jpg"), {"Same", "C3", "Bob", 2004, 7, 14, 10, 0, 10});
    MakePhoto(scratch.file("d.jpg"), {"Other", "C4", "Bob", 2004, 7, 14, 10, 0, 15});
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        before[name] = ReadBytes(scratch.file(name));
    auto window = Open();
    LumitagOptions().default_artist = "Proposed";
    window->lvFilesColumnClick(0);
    Select(*window, "a.jpg");
    QTest::keyClick(window->lvFiles, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(window->lvFiles, Qt::Key_Down, Qt::ShiftModifier);
    ProcessEvents();
    ASSERT_EQ(window->lvFiles->selectedItems().size(), 3);

    Press(window->lvFiles, Qt::Key_Return);
    ASSERT_TRUE(window->EditMode());
    // Shared values shown, differing ones as a placeholder, nothing proposed.
    EXPECT_EQ(BandOf(*window), (Band{{"Same", "", "", ""}, {false, false, false, false}}));
    for (QLineEdit* field : {window->txUserComment, window->txArtist, window->txDate})
        EXPECT_EQ(field->placeholderText().toStdString(), "(several values)");
    EXPECT_TRUE(window->txDescription->placeholderText().isEmpty());
    Type(window->txDescription, "Beach");
    Press(window->txDescription, Qt::Key_Return);

    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(Title(*window), "3 photo(s) written.");
    EXPECT_EQ(window->lvFiles->selectedItems().size(), 3);
    EXPECT_EQ(ExifFields(scratch.file("a.jpg")), WithDates({"Beach", "C1", "Anne"}, "2004:07:14 10:00:00"));
    EXPECT_EQ(ExifFields(scratch.file("b.jpg")), WithDates({"Beach", "C2", "Anne"}, "2004:07:14 10:00:05"));
    EXPECT_EQ(ExifFields(scratch.file("c.jpg")), WithDates({"Beach", "C3", "Bob"}, "2004:07:14 10:00:10"));
    EXPECT_EQ(ReadBytes(scratch.file("d.jpg")), before["d.jpg"]);
    EXPECT_EQ(RowTexts(*window, "b.jpg").front(), "Beach");
    EXPECT_EQ(LumitagOptions().last_description, "Beach");

    ASSERT_TRUE(window->btUndoCaption->isEnabled());
    window->btUndoCaption->click();
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(ReadBytes(scratch.file(name)), bytes) << name;
}

// A photo of the selection that cannot be written is marked as a single
// failed write is; the others are written.
TEST_F(EditBandTest, AFailedPhotoOfASelectionIsMarkedAndTheOthersWritten)
{
    MakePhoto(scratch.file("a.jpg"));
    MakePhoto(scratch.file("b-too-big.jpg"), {}, 640, 480);
    MakePhoto(scratch.file("c.jpg"));
    const auto tooBig = ReadBytes(scratch.file("b-too-big.jpg"));
    auto window = Open();
    window->lvFilesColumnClick(0);
    Select(*window, "a.jpg");
    QTest::keyClick(window->lvFiles, Qt::Key_A, Qt::ControlModifier);
    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txArtist, "Anne");
    {
        const ScopedFileSizeLimit limit(4096);
        Press(window->txArtist, Qt::Key_Return);
    }
    EXPECT_EQ(ExifFields(scratch.file("a.jpg"))[2], "Anne");
    EXPECT_EQ(ExifFields(scratch.file("c.jpg"))[2], "Anne");
    EXPECT_EQ(ReadBytes(scratch.file("b-too-big.jpg")), tooBig);
    const auto failed = window->lvFiles->findItems("b-too-big.jpg", Qt::MatchExactly, 0);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(window->WriteFailureOf(failed.front()),
              "Failed to write: b-too-big.jpg (the file exceeds the file-size limit)");
    EXPECT_EQ(Title(*window),
              "2 photo(s) written. Failed to write: b-too-big.jpg (the file exceeds the file-size limit)");
    EXPECT_FALSE(window->EditMode());
}

// A long validation of a selection can be stopped: the photos written until
// then stay written (the others untouched), and one undo gives them back.
TEST_F(EditBandTest, ALongValidationOfASelectionCanBeCancelled)
{
    constexpr int kPhotos = 16;
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (int i = 0; i < kPhotos; ++i) {
        const std::string name = "p" + std::to_string(100 + i) + ".jpg";
        MakePhoto(scratch.file(name));
        before[name] = ReadBytes(scratch.file(name));
    }
    auto window = Open();
    window->lvFilesColumnClick(0);
    auto* editor = window->findChild<TSelectionEditor*>();
    ASSERT_TRUE(editor);
    editor->SetProgressDelay(0);  // the progress shows after the first photos
    // The last half wait for the lock another writer holds until the stop
    // is clicked: the writers, however fast, cannot finish them all first.
    std::vector<int> held;
    for (int i = kPhotos / 2; i < kPhotos; ++i) {
        held.push_back(::open(scratch.file("p" + std::to_string(100 + i) + ".jpg").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
    }
    Select(*window, "p100.jpg");
    QTest::keyClick(window->lvFiles, Qt::Key_A, Qt::ControlModifier);
    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "Stopped");
    QTimer::singleShot(0, window.get(), [&window, &held] {
        EXPECT_TRUE(window->pbScan->isVisible() && window->btStopScan->isVisible());
        QTest::mouseClick(window->btStopScan, Qt::LeftButton);
        // Let go at the next turn, once the click has stopped the writers.
        QTimer::singleShot(0, window.get(), [&held] {
            for (const int fd : held)
                ::close(fd);
        });
    });
    Press(window->txDescription, Qt::Key_Return);
    int written = 0;
    for (const auto& [name, bytes] : before) {
        if (ReadBytes(scratch.file(name)) == bytes)
            continue;
        ++written;
        EXPECT_EQ(ExifFields(scratch.file(name)).front(), "Stopped") << name;
    }
    EXPECT_GE(written, 1);
    EXPECT_LT(written, kPhotos);
    EXPECT_EQ(Title(*window), std::to_string(written) + " photo(s) written.");
    EXPECT_FALSE(window->pbScan->isVisible() || window->btStopScan->isVisible());
    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(window->lvFiles->selectedItems().size(), kPhotos);
    window->btUndoCaption->click();
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(ReadBytes(scratch.file(name)), bytes) << name;
}

// A click on another row during an edit with typed text writes the row left
// (typed values and the proposals shown) and selects the clicked row in the
// browse state; with nothing typed the edit ends writing nothing; a failed
// write keeps the edit on the row left.
TEST_F(EditBandTest, AClickOnAnotherRowWritesWhatWasTyped)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        MakePhoto(scratch.file(name), {"", "", "", 2004, 7, 14, 10, 0, 0});
    const auto bBytes = ReadBytes(scratch.file("b.jpg"));
    auto window = Open();
    LumitagOptions().default_artist = "Anne";
    window->lvFilesColumnClick(0);
    const auto click = [&window](const char* caption) {
        const auto rows = window->lvFiles->findItems(caption, Qt::MatchExactly, 0);
        ASSERT_EQ(rows.size(), 1);
        QTest::mouseClick(window->lvFiles->viewport(), Qt::LeftButton, {},
                          window->lvFiles->visualItemRect(rows.front()).center());
        ProcessEvents();
    };

    Select(*window, "a.jpg");
    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "Typed");
    click("c.jpg");
    EXPECT_EQ(ExifFields(scratch.file("a.jpg")), WithDates({"Typed", "-", "Anne"}, "2004:07:14 10:00:00"));
    EXPECT_EQ(window->SelectedFileName(), "c.jpg");
    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(window->txDescription->text(), "");

    Select(*window, "b.jpg");
    Press(window->lvFiles, Qt::Key_Return);  // proposals only
    click("c.jpg");
    EXPECT_EQ(ReadBytes(scratch.file("b.jpg")), bBytes);
    EXPECT_EQ(window->SelectedFileName(), "c.jpg");
    EXPECT_FALSE(window->EditMode());

    Select(*window, "b.jpg");
    Press(window->lvFiles, Qt::Key_Return);
    Type(window->txDescription, "Lost?");
    WriteBytes(scratch.file("b.jpg"), {'n', 'o', 't', ' ', 'J', 'P', 'E', 'G'});
    click("a.jpg");
    EXPECT_TRUE(window->EditMode());
    EXPECT_EQ(window->SelectedFileName(), "b.jpg");
    EXPECT_EQ(window->txDescription->text(), "Lost?");
    EXPECT_EQ(Title(*window), "Error: EXIF information from '" + scratch.file("b.jpg") + "' could not be read.");
    Press(window->txDescription, Qt::Key_Escape);
    EXPECT_FALSE(window->EditMode());
}

// Earlier values are offered while typing: this folder's and those of the
// last runs, in a drop-down that never changes the typed text by itself;
// Enter still validates, and a value is taken only when picked.
TEST_F(EditBandTest, EarlierValuesAreOfferedWhileTyping)
{
    ScratchDir earlier;
    MakePhoto(earlier.file("x.jpg"));
    {
        auto window = OpenWindow({QString::fromStdString(earlier.path())});
        Select(*window, "x.jpg");
        Press(window->lvFiles, Qt::Key_Return);
        Type(window->txArtist, "Anne Martin");
        Press(window->txArtist, Qt::Key_Return);
        ASSERT_EQ(ExifFields(earlier.file("x.jpg"))[2], "Anne Martin");
    }
    MakePhoto(scratch.file("a.jpg"), {"Harbour", "", "", 2004, 7, 14, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"), {"", "", "", 2004, 7, 14, 10, 0, 1});
    MakePhoto(scratch.file("c.jpg"), {"", "", "", 2004, 7, 14, 10, 0, 2});
    auto window = Open();
    window->lvFilesColumnClick(0);
    Select(*window, "b.jpg");
    Press(window->lvFiles, Qt::Key_Return);
    const auto offered = [](QLineEdit* field) {
        std::vector<std::string> values;
        QCompleter* completer = field->completer();
        for (bool more = completer->setCurrentRow(0); more; more = completer->setCurrentRow(completer->currentRow() + 1))
            values.push_back(completer->currentCompletion().toStdString());
        return values;
    };

    Type(window->txArtist, "an");
    EXPECT_TRUE(window->txArtist->completer()->popup()->isVisible());
    EXPECT_EQ(offered(window->txArtist), (std::vector<std::string>{"Anne Martin"}));  // from the last run
    EXPECT_EQ(window->txArtist->text(), "an");
    Type(window->txDescription, "Ha");
    EXPECT_EQ(offered(window->txDescription), (std::vector<std::string>{"Harbour"}));  // from this folder
    EXPECT_EQ(window->txDescription->text(), "Ha");
    Press(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(ExifFields(scratch.file("b.jpg"))[0], "Ha");
    EXPECT_EQ(ExifFields(scratch.file("b.jpg"))[2], "an");

    // On c.jpg: the entry picked in the drop-down, then Enter.
    ASSERT_EQ(window->SelectedFileName(), "c.jpg");
    Type(window->txArtist, "Ann");
    QAbstractItemView* popup = window->txArtist->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    ProcessEvents();
    EXPECT_EQ(window->txArtist->text(), "Anne Martin");
    EXPECT_FALSE(popup->isVisible());
    Press(window->txArtist, Qt::Key_Return);
    EXPECT_EQ(ExifFields(scratch.file("c.jpg"))[2], "Anne Martin");
}
