// The rename tab driven through the real window on real folders.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "app/window/Frmmainmodule.h"
#include "catalogue/Titem.h"
#include "exif/Exif_stl.h"
#include "options/LumitagOptions.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "tests/rename/RenameTestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;
using namespace rename_test;

namespace {

// One row of the rename list as read back from the window: the old file name, the new name, the
// text of the third column and whether the row is drawn red.
struct Row {
    std::string file, newName, done;
    bool red;
    // The defaulted operator compares all four fields member by member, so a row matches only when
    // its colour matches too.
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Row& row)
    {
        // Gives gtest a readable form of a Row, so a failed comparison of Rows prints each row as
        // "old -> new [state] red".
        return out << row.file << " -> " << row.newName << " [" << row.done << "]" << (row.red ? " red" : "");
    }
};
using Rows = std::vector<Row>;

// Each test builds photos in its own scratch folder, opens the real window on it and works the
// rename tab through its widgets and the helpers below.
class RenameTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetOptions();
        // Fixes the locale so that dates shown in the list have one known text, such as "1/1/1850
        // 8:00:00 AM" in the old-photo test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void Open(bool recursive = false)
    {
        // The window opens on the whole scratch folder; tests that need a subfolder call
        // OpenWindow themselves.
        window = OpenWindow({QString::fromStdString(scratch.path())});
        // The box is clicked rather than set, so the window's own click handling runs and the list
        // is reloaded with the subfolders.
        if (recursive)
            window->chkRecursive->click();
        window->tabMain->setCurrentWidget(window->tabRename);
    }

    // Sets a check box as the user would, by clicking it when it differs.
    static void SetChecked(QCheckBox* box, bool checked)
    {
        // A click toggles the box, so clicking a box that is already in the wanted state would
        // leave it in the wrong one.
        if (box->isChecked() != checked)
            box->click();
    }

    // Puts the pattern into the format box and presses the preview button, which fills lvRename
    // and decides whether Apply is enabled.
    void Preview(const std::string& pattern)
    {
        window->cbFormat->setEditText(QString::fromStdString(pattern));
        window->tbPreview->click();
    }

    void Apply()
    {
        // A fatal assertion in a helper only returns from the helper: the click is skipped and the
        // test is marked failed, but the calling test goes on.
        ASSERT_TRUE(window->btApply->isEnabled());
        window->btApply->click();
    }

    // Reads every top-level row of lvRename in order, so a comparison with Rows also checks the
    // order and the number of rows.
    Rows Listed() const
    {
        Rows rows;
        for (int i = 0; i < window->lvRename->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = window->lvRename->topLevelItem(i);
            // A row counts as red only when the foreground of its first column is exactly Qt::red.
            const bool red = item->foreground(0).color() == Qt::red;
            // Checks that the colour drawn and the window's own marking of the row agree.
            EXPECT_EQ(red, window->IsRenameRowMarked(item)) << "row " << i << " drawn as marked";
            rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString(), red});
        }
        return rows;
    }

    // The preview's verdict as the user sees it.
    void ExpectVerdict(bool collision) const
    {
        // Apply is enabled exactly when the preview found no two new names that collide, and the
        // lbDoublons label is shown exactly when they do.
        EXPECT_EQ(window->btApply->isEnabled(), !collision);
        EXPECT_EQ(window->lbDoublons->isVisible(), collision);
    }
    // The state after a change: no verdict until the next preview.
    void ExpectNoVerdict() const
    {
        EXPECT_FALSE(window->btApply->isEnabled());
        EXPECT_FALSE(window->lbDoublons->isVisible());
        // A change also empties the list, so no old rows can be mistaken for a current preview.
        EXPECT_EQ(window->lvRename->topLevelItemCount(), 0);
    }

    // The photos made here are the folder that Open shows.
    ScratchDir scratch;
    // Set by Open or by a test; resetting it closes the window.
    std::unique_ptr<TfrmMain> window;
};

// Types into the folder box as a user does: select all, type.
void TypeFolder(TfrmMain& window, const std::string& folder)
{
    // The text is typed key by key into the combo box's line edit, so the edit reacts as it would
    // to a user rather than to a programmatic setEditText.
    QLineEdit* edit = window.cbLastDirs->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(folder));
}

std::string DescriptionOf(const std::string& path)
{
    Texif_stl exif;
    // Reads the photo back from disk, so the result shows what was written to the file, not what
    // the window holds.
    return lumitag::Titem(path, "", exif).imageDescription;
}

// A preview of another folder reloads the first tab: its rows always name
// the files of the folder they show, and a validation writes the photo shown.
TEST_F(RenameTabTest, APreviewOfAnotherFolderIsWhatTheFirstTabShowsAndWrites)
{
    // Both folders hold a same.jpg with a different description, so a row naming the wrong
    // folder's file would show the wrong caption.
    fs::create_directories(scratch.file("fa"));
    fs::create_directories(scratch.file("fb"));
    MakePhoto(scratch.file("fa/same.jpg"), {"in fa", "", "", 2004, 7, 9, 10, 0, 0});
    MakePhoto(scratch.file("fb/same.jpg"), {"in fb", "", "", 2004, 7, 9, 10, 0, 0});
    MakePhoto(scratch.file("fb/other.jpg"), {"other", "", "", 2004, 7, 9, 11, 0, 0});
    // The bytes of fa's photo are kept to prove at the end that writing in fb left it untouched.
    const auto faBytes = ReadBytes(scratch.file("fa/same.jpg"));
    window = OpenWindow({QString::fromStdString(scratch.file("fa"))});
    ASSERT_EQ(window->lvFiles->topLevelItemCount(), 1);
    window->tabMain->setCurrentWidget(window->tabRename);
    // The folder box now names fb while the first tab still lists fa; the preview below loads fb's
    // two photos.
    TypeFolder(*window, scratch.file("fb"));
    Preview("%I");
    EXPECT_EQ(Listed().size(), 2u);

    window->tabMain->setCurrentWidget(window->tabEXIF);
    // Showing the first tab again lists fb, the folder the rename tab last previewed.
    ASSERT_EQ(window->lvFiles->topLevelItemCount(), 2);
    EXPECT_EQ(window->RootFolder(), scratch.file("fb/"));
    const auto rows = window->lvFiles->findItems("same.jpg", Qt::MatchExactly, 0);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->text(1), "in fb");
    window->lvFiles->setCurrentItem(rows.front());
    window->lvFiles->setFocus();
    // Return on the selected row enters edit mode; the second Return in the description field
    // validates and writes the photo.
    PressKey(window->lvFiles, Qt::Key_Return);
    ASSERT_TRUE(window->EditMode());
    window->txDescription->selectAll();
    QTest::keyClicks(window->txDescription, "Written");
    PressKey(window->txDescription, Qt::Key_Return);
    EXPECT_EQ(DescriptionOf(scratch.file("fb/same.jpg")), "Written");
    // fa's same.jpg is byte for byte what it was before.
    EXPECT_EQ(ReadBytes(scratch.file("fa/same.jpg")), faBytes);
}

// Apply renames the list shown, for the folder shown: an edit of the folder
// box, a validation or a reload leaves nothing to apply until the next preview.
TEST_F(RenameTabTest, ApplyWaitsForAPreviewAfterEveryChange)
{
    fs::create_directories(scratch.file("fa"));
    fs::create_directories(scratch.file("fb"));
    MakePhoto(scratch.file("fa/a.jpg"), {"A", "", "", 2004, 7, 9, 10, 0, 0});
    MakePhoto(scratch.file("fb/b.jpg"), {"B", "", "", 2004, 7, 9, 10, 0, 0});
    window = OpenWindow({QString::fromStdString(scratch.file("fa"))});
    window->tabMain->setCurrentWidget(window->tabRename);
    TypeFolder(*window, scratch.file("fb"));
    // With descriptions "A" and "B", the pattern "x%I" names fb's photo "xB.jpg".
    Preview("x%I");
    ExpectVerdict(false);

    // The folder box names fa again: nothing is renamed until it is previewed.
    TypeFolder(*window, scratch.file("fa"));
    // Typing a folder name drops the verdict of fb's preview, so Apply cannot rename fb with names
    // meant for it.
    ExpectNoVerdict();
    // The button is disabled, so this click renames nothing and both files keep their names.
    window->btApply->click();
    EXPECT_EQ(Names(scratch.path()), (std::set<std::string>{"fa/a.jpg", "fb/b.jpg"}));
    window->tbPreview->click();
    // Previewing fa gives a single row: "x" plus the description "A".
    EXPECT_EQ(Listed(), (Rows{{"a.jpg", "xA.jpg", "No", false}}));
    Apply();
    EXPECT_EQ(Names(scratch.path()), (std::set<std::string>{"fa/xA.jpg", "fb/b.jpg"}));

    // A validation on the first tab: the names may change with the caption.
    Preview("%I-%N");
    ExpectVerdict(false);
    window->tabMain->setCurrentWidget(window->tabEXIF);
    ASSERT_EQ(window->lvFiles->topLevelItemCount(), 1);
    window->lvFiles->setFocus();
    PressKey(window->lvFiles, Qt::Key_Return);
    window->txDescription->selectAll();
    QTest::keyClicks(window->txDescription, "Z");
    PressKey(window->txDescription, Qt::Key_Return);
    // The new caption "Z" is on disk; the names previewed from "xA" are now stale.
    ASSERT_EQ(DescriptionOf(scratch.file("fa/xA.jpg")), "Z");
    window->tabMain->setCurrentWidget(window->tabRename);
    ExpectNoVerdict();
    window->btApply->click();
    EXPECT_EQ(Names(scratch.path()), (std::set<std::string>{"fa/xA.jpg", "fb/b.jpg"}));

    // A reload.
    window->tbPreview->click();
    ExpectVerdict(false);
    window->tabMain->setCurrentWidget(window->tabEXIF);
    // Reloading the first tab drops the verdict in the same way.
    window->btRefreshClick();
    window->tabMain->setCurrentWidget(window->tabRename);
    ExpectNoVerdict();
}

// Photos dated before 30 December 1899 order by their real time, undated
// photos first, whatever the order of their names: in the list, by the date
// column and in the numbers of a rename.
TEST_F(RenameTabTest, OldAndUndatedPhotosOrderByRealTime)
{
    // Each case gives the four names in time order: an undated photo, then photos at 08:00, 10:00
    // and 20:00 on one day of 1850.
    const struct {
        const char* what;
        std::vector<std::string> names;  // undated, 08:00, 10:00, 20:00
    } cases[] = {
        {"names in date order", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}},
        {"names in reverse order", {"z.jpg", "y.jpg", "x.jpg", "w.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so the second case does not see the first case's files.
        ScratchDir folder;
        // No fields are given, so this photo has no date.
        MakePhoto(folder.file(c.names[0]));
        MakePhoto(folder.file(c.names[1]), {"", "", "", 1850, 1, 1, 8, 0, 0});
        MakePhoto(folder.file(c.names[2]), {"", "", "", 1850, 1, 1, 10, 0, 0});
        MakePhoto(folder.file(c.names[3]), {"", "", "", 1850, 1, 1, 20, 0, 0});
        window = OpenWindow({QString::fromStdString(folder.path())});
        const auto listed = [&] {
            std::vector<std::string> names;
            for (int i = 0; i < window->lvFiles->topLevelItemCount(); ++i)
                names.push_back(window->lvFiles->topLevelItem(i)->text(0).toStdString());
            return names;
        };
        // The list shows time order, undated first, whether the names run forward or backward.
        EXPECT_EQ(listed(), c.names);
        // The date text depends on the locale fixed in SetUp.
        EXPECT_EQ(window->lvFiles->topLevelItem(1)->text(3), "1/1/1850 8:00:00 AM");  // the date as stored
        // Sorting by the first column and then by the date column must bring back the same time
        // order.
        window->lvFilesColumnClick(0);
        window->lvFilesColumnClick(3);
        EXPECT_EQ(listed(), c.names);

        window->tabMain->setCurrentWidget(window->tabRename);
        Preview("%N");
        // The numbers of %N follow the same order: the undated photo gets 1 and the 20:00 photo
        // gets 4.
        EXPECT_EQ(Listed(), (Rows{{c.names[0], "1.jpg", "No", false},
                                  {c.names[1], "2.jpg", "No", false},
                                  {c.names[2], "3.jpg", "No", false},
                                  {c.names[3], "4.jpg", "No", false}}));
        // The window is closed before its folder goes away at the end of the iteration, and before
        // the next case opens a new one.
        window.reset();
    }
}

TEST_F(RenameTabTest, ACollisionTurnsBothRowsRedAndIndexingClearsIt)
{
    // a.jpg and b.jpg share the same second, so a pattern built only from the date gives them one
    // name.
    MakePhoto(scratch.file("a.jpg"), {"", "", "", 2004, 7, 9, 14, 5, 3});
    MakePhoto(scratch.file("b.jpg"), {"", "", "", 2004, 7, 9, 14, 5, 3});
    MakePhoto(scratch.file("c.jpg"), {"", "", "", 2004, 7, 9, 15, 0, 0});
    Open();

    // For 9 July 2004 at 14:05:03 this pattern gives "20040709_140503"; both a and b get that name
    // and both rows turn red.
    Preview("%Y%M2%D2_%h2%m2%s2");
    EXPECT_EQ(Listed(), (Rows{{"a.jpg", "20040709_140503.jpg", "No", true},
                              {"b.jpg", "20040709_140503.jpg", "No", true},
                              {"c.jpg", "20040709_150000.jpg", "No", false}}));
    ExpectVerdict(true);
    // Apply stays disabled: clicking it does nothing.
    window->btApply->click();
    EXPECT_EQ(Names(scratch.path()), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));

    // Appending %N numbers the rows 1, 2 and 3 in list order, which makes every new name unique.
    Preview("%Y%M2%D2_%h2%m2%s2%N");
    EXPECT_EQ(Listed(), (Rows{{"a.jpg", "20040709_1405031.jpg", "No", false},
                              {"b.jpg", "20040709_1405032.jpg", "No", false},
                              {"c.jpg", "20040709_1500003.jpg", "No", false}}));
    ExpectVerdict(false);
}

TEST_F(RenameTabTest, NamesThatDifferOnlyInCaseCollideAndOtherFoldersDoNot)
{
    fs::create_directories(scratch.file("sub"));
    MakePhoto(scratch.file("a.jpg"), {"Beach", "", "", 2004, 7, 9, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"), {"BEACH", "", "", 2004, 7, 9, 11, 0, 0});
    MakePhoto(scratch.file("sub/c.jpg"), {"Beach", "", "", 2004, 7, 9, 12, 0, 0});
    // Recursive, so the photo in sub is listed and its row shows the folder before the file name.
    Open(true);

    Preview("%I");
    // "Beach" and "BEACH" in one folder collide, while sub/c.jpg's "Beach.jpg" is in another
    // folder and stays unmarked.
    EXPECT_EQ(Listed(), (Rows{{"a.jpg", "Beach.jpg", "No", true},
                              {"b.jpg", "BEACH.jpg", "No", true},
                              {"sub/c.jpg", "Beach.jpg", "No", false}}));
    ExpectVerdict(true);

    // The same name once per folder is fine.
    Preview("%I%N");
    ExpectVerdict(false);
}

TEST_F(RenameTabTest, ApplyRenamesReportsDoneAndLeavesRightNamesAlone)
{
    fs::create_directories(scratch.file("2004"));
    MakePhoto(scratch.file("sea.JPG"), {"Sea", "", "", 2004, 7, 9, 10, 0, 0});
    MakePhoto(scratch.file("IMG_1.JPG"), {"Sand", "", "", 2004, 7, 9, 11, 0, 0}, 80, 60);
    // The accented caption tests that the new name keeps its accents once removal is turned off.
    MakePhoto(scratch.file("2004/IMG_2.jpg"), {"Été", "", "", 2004, 7, 9, 12, 0, 0}, 70, 50);
    const auto before = Contents(scratch.path());
    const auto seaBytes = ReadBytes(scratch.file("sea.JPG"));
    Open(true);
    ASSERT_EQ(window->lvFiles->topLevelItemCount(), 3);
    // Turned off so that "Été" stays as it is in the new name.
    SetChecked(window->chkRemoveAccent, false);

    Preview("%I");
    // sea.JPG differs from "Sea.jpg" only in case; its row reads "Yes" before and after Apply, and
    // the file keeps its name and bytes.
    EXPECT_EQ(Listed(), (Rows{{"sea.JPG", "Sea.jpg", "Yes", false},
                              {"IMG_1.JPG", "Sand.jpg", "No", false},
                              {"2004/IMG_2.jpg", "Été.jpg", "No", false}}));
    Apply();
    // After Apply the renamed rows show their new file names and "Done".
    EXPECT_EQ(Listed(), (Rows{{"sea.JPG", "Sea.jpg", "Yes", false},
                              {"Sand.jpg", "Sand.jpg", "Done", false},
                              {"2004/Été.jpg", "Été.jpg", "Done", false}}));
    // A case-only rename is never made.
    EXPECT_EQ(Names(scratch.path()), (std::set<std::string>{"sea.JPG", "Sand.jpg", "2004/Été.jpg"}));
    EXPECT_EQ(ReadBytes(scratch.file("sea.JPG")), seaBytes);
    // The comparison with the contents taken before the apply shows that renaming changed no
    // photo's data.
    EXPECT_EQ(Contents(scratch.path()), before);
    // The outcome stays listed, and Apply waits for the next preview; the
    // first tab reloads when shown again.
    EXPECT_FALSE(window->btApply->isEnabled());
    EXPECT_FALSE(window->lbDoublons->isVisible());
    // The first tab's list is emptied by the rename and is filled again only when that tab is
    // shown.
    EXPECT_EQ(window->lvFiles->topLevelItemCount(), 0);
    EXPECT_TRUE(window->IsWatching());
    window->tabMain->setCurrentWidget(window->tabEXIF);
    EXPECT_EQ(window->lvFiles->topLevelItemCount(), 3);
}

TEST_F(RenameTabTest, AFileThatWantsAnothersPresentNameFailsAndNothingIsLost)
{
    // b.jpg comes first by date and wants the name that the later photo has now.
    MakePhoto(scratch.file("b.jpg"), {"", "", "", 2004, 7, 10, 9, 0, 0});
    // This photo's date gives it "2004-07-11", while b.jpg, dated a day earlier, wants
    // "2004-07-10", the name this file has before the apply.
    MakePhoto(scratch.file("2004-07-10.jpg"), {"", "", "", 2004, 7, 11, 9, 0, 0}, 80, 60);
    const auto before = Contents(scratch.path());
    Open();

    Preview("%Y-%M2-%D2");
    ExpectVerdict(false);
    // b.jpg is handled first; its target still exists, so it fails, and the second photo then
    // takes its new name.
    Apply();
    EXPECT_EQ(Listed(), (Rows{{"b.jpg", "2004-07-10.jpg", "Failed", false},
                              {"2004-07-11.jpg", "2004-07-11.jpg", "Done", false}}));
    // b.jpg keeps its name, and no file was overwritten.
    EXPECT_EQ(Names(scratch.path()), (std::set<std::string>{"b.jpg", "2004-07-11.jpg"}));
    EXPECT_EQ(Contents(scratch.path()), before);
}

TEST_F(RenameTabTest, AFileCreatedAfterThePreviewIsNeverReplaced)
{
    MakePhoto(scratch.file("a.jpg"), {"Beach", "", "", 2004, 7, 9, 10, 0, 0});
    Open();
    Preview("%I");
    EXPECT_EQ(Listed(), (Rows{{"a.jpg", "Beach.jpg", "No", false}}));

    // Beach.jpg appears after the preview, when the preview saw no such file.
    MakePhoto(scratch.file("Beach.jpg"), {"Beach", "", "", 2004, 7, 9, 11, 0, 0}, 80, 60);
    const auto before = Contents(scratch.path());
    Apply();
    // Apply renames the rows shown, nothing else.
    EXPECT_EQ(Listed(), (Rows{{"a.jpg", "Beach.jpg", "Failed", false}}));
    EXPECT_EQ(Contents(scratch.path()), before);
}

TEST_F(RenameTabTest, AStartIndexThatIsNoIntegerStopsThePreview)
{
    MakePhoto(scratch.file("a.jpg"), {"", "", "", 2004, 7, 9, 10, 0, 0});
    Open();
    // "%N3" pads the index to three digits: the first index gives "001".
    Preview("%N3");
    ASSERT_EQ(window->lvRename->topLevelItemCount(), 1);
    EXPECT_EQ(window->lbLivePreview->text(), "001.jpg");

    // The live preview follows the index field at once: -5 padded to three characters gives "-05".
    window->txIndex->setText("-5");
    EXPECT_EQ(window->lbLivePreview->text(), "-05.jpg");
    // One "?" while the index is no number, however many keys are typed.
    window->txIndex->setFocus();
    window->txIndex->selectAll();
    // Three keys are typed, yet only one "?" is added after the last valid name.
    QTest::keyClicks(window->txIndex, "abc");
    EXPECT_EQ(window->lbLivePreview->text(), "-05.jpg?");
    // "?" alone changes nothing.
    window->txIndex->setText("?");
    EXPECT_EQ(window->lbLivePreview->text(), "-05.jpg?");

    WarningCatcher warnings;
    window->tbPreview->click();
    // Lets the warning box appear so that WarningCatcher can record its text.
    ProcessEvents(50);
    EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"'?' is not a valid integer value"}));
    // The failed preview leaves no rows and Apply stays disabled.
    ExpectNoVerdict();
}

// The live preview names an undated photo as the table and Apply do.
TEST_F(RenameTabTest, TheLivePreviewAndTheRowsNameAnUndatedPhotoFromItsFileTime)
{
    MakePhoto(scratch.file("undated.jpg"));
    // The photo has no date in its fields, so the file's modification time is what the pattern
    // reads.
    ASSERT_TRUE(SetModificationTime(scratch.file("undated.jpg"), 2004, 7, 9, 14, 5, 3));
    Open();
    Preview("%Y-%M2-%D2 %h2%m2%s2");
    // The live preview and the row below must give the same name for the same photo.
    EXPECT_EQ(window->lbLivePreview->text(), "2004-07-09 140502.jpg");
    EXPECT_EQ(Listed(), (Rows{{"undated.jpg", "2004-07-09 140502.jpg", "No", false}}));
}

// "%y" typed while "%Y" is in the history stays "%y" through Enter, Tab and
// Preview: the box offers, it never rewrites.
TEST_F(RenameTabTest, ATypedPatternKeepsItsCase)
{
    MakePhoto(scratch.file("a.jpg"), {"Beach", "", "", 2004, 7, 9, 10, 0, 0});
    Open();
    Preview("%Y");
    // After the preview "%Y" is first in the format history, so typing "%y" could match it.
    ASSERT_EQ(window->cbFormat->itemText(0).toStdString(), "%Y");
    QLineEdit* edit = window->cbFormat->lineEdit();
    edit->setFocus();
    edit->clear();
    // Keys with their text are sent one by one, as typing does, so the box's matching against its
    // history runs.
    PressKey(edit, Qt::Key_Percent, "%");
    PressKey(edit, Qt::Key_Y, "y");
    ProcessEvents();
    EXPECT_EQ(window->cbFormat->currentText().toStdString(), "%y");
    // Return runs a preview with the pattern as typed.
    PressKey(edit, Qt::Key_Return);
    ProcessEvents();
    EXPECT_EQ(window->cbFormat->currentText().toStdString(), "%y");
    // The photo is from 2004 and "%y" gives "4", so the lower-case pattern was kept.
    EXPECT_EQ(Listed(), (Rows{{"a.jpg", "4.jpg", "No", false}}));
    PressKey(edit, Qt::Key_Tab);
    window->tbPreview->click();
    EXPECT_EQ(window->cbFormat->currentText().toStdString(), "%y");
    // The stored history keeps the case that was typed.
    EXPECT_EQ(LumitagOptions().last_formats.front(), "%y");
    EXPECT_EQ(window->lbLivePreview->text(), "4.jpg");
}

TEST_F(RenameTabTest, OpeningTheTabShowsTheFirstNewName)
{
    MakePhoto(scratch.file("a.jpg"), {"Beach", "", "", 2004, 7, 9, 10, 0, 0});
    window = OpenWindow({QString::fromStdString(scratch.path())});
    // The live preview stays empty while the rename tab has not been shown.
    EXPECT_EQ(window->lbLivePreview->text(), "");  // nothing was edited yet
    window->tabMain->setCurrentWidget(window->tabRename);
    // Showing the tab fills the live preview with the new name of the first photo under the
    // pattern the box holds at start.
    EXPECT_EQ(window->lbLivePreview->text(), "2004-07-09.01.Beach.jpg");
}

TEST_F(RenameTabTest, ChangesDisableApplyAndTheCleaningBoxesAreOptions)
{
    MakePhoto(scratch.file("a.jpg"), {"Été à Noël", "", "", 2004, 7, 9, 10, 0, 0});
    Open();
    SetChecked(window->chkRemoveAccent, false);
    SetChecked(window->chkRemoveSpace, false);
    // Cleared so that the click below is what sets it.
    auto& options = LumitagOptions();
    options.modified = false;

    Preview("%I");
    ExpectVerdict(false);
    // The click stores the box in the options at once, drops the preview's verdict and updates the
    // live preview.
    window->chkRemoveAccent->click();
    EXPECT_TRUE(options.remove_accentuated_letters);
    EXPECT_TRUE(options.modified);
    ExpectNoVerdict();
    // With accent removal, "Été à Noël" becomes "ete a Noel".
    EXPECT_EQ(window->lbLivePreview->text(), "ete a Noel.jpg");

    // Removing spaces then turns "ete a Noel" into "ete_a_Noel".
    window->chkRemoveSpace->click();
    EXPECT_TRUE(options.remove_spaces);
    window->tbPreview->click();
    EXPECT_EQ(Listed(), (Rows{{"a.jpg", "ete_a_Noel.jpg", "No", false}}));
    ExpectVerdict(false);

    // Changing recursion changes the rows, so the verdict is dropped again.
    window->chkRecursive->click();
    ExpectNoVerdict();
}

TEST_F(RenameTabTest, TypingASemicolonIntoTheFormatHasNoEffect)
{
    Open();
    QLineEdit* edit = window->cbFormat->lineEdit();
    edit->setFocus();
    edit->clear();
    PressKey(edit, Qt::Key_A, "a");
    PressKey(edit, Qt::Key_Semicolon, ";");
    PressKey(edit, Qt::Key_B, "b");
    // The semicolon key leaves no character: only "a" and "b" reach the format box.
    EXPECT_EQ(window->cbFormat->currentText().toStdString(), "ab");
}

TEST_F(RenameTabTest, APreviewRemembersTheFormatAndAnEmptyFolderGivesNothingToApply)
{
    Open();
    // The scratch folder is empty: the pattern is still stored, but there is no row to apply.
    Preview("%Y-%N");
    EXPECT_EQ(LumitagOptions().last_formats.front(), "%Y-%N");
    EXPECT_EQ(window->cbFormat->itemText(0).toStdString(), "%Y-%N");
    ExpectNoVerdict();
}

TEST_F(RenameTabTest, ApplyUsesThePatternJustPreviewedBlanksIncluded)
{
    MakePhoto(scratch.file("a.jpg"), {"Beach", "", "", 2004, 7, 9, 10, 0, 0});
    Open();
    // The blanks around "%I" are part of the pattern, so the new name keeps them.
    Preview(" %I ");
    // The stored history drops the blanks.
    EXPECT_EQ(LumitagOptions().last_formats.front(), "%I");  // the recent list keeps it trimmed
    EXPECT_EQ(window->cbFormat->currentText().toStdString(), " %I ");
    ASSERT_EQ(Listed(), (Rows{{"a.jpg", " Beach .jpg", "No", false}}));
    Apply();
    // Apply uses the pattern exactly as previewed, blanks included.
    EXPECT_TRUE(fs::exists(scratch.file(" Beach .jpg")));
}

// The folder box cleans what is typed: "%P" gives the folder's real name for
// ".", ".." and doubled "/".
TEST_F(RenameTabTest, DotsAndDoubledSlashesInTheFolderBoxNameTheRealFolder)
{
    fs::create_directories(scratch.file("Trip/inner"));
    MakePhoto(scratch.file("Trip/a.jpg"));
    // Restores the working folder when the test ends, even after a failed assertion, because the
    // cases below change it.
    struct BackToFolder {
        fs::path folder = fs::current_path();
        ~BackToFolder() { fs::current_path(folder); }
    } back;
    Open();
    const struct {
        const char* folder;
        std::string workingFolder;
    } cases[] = {{".", scratch.file("Trip")}, {"..", scratch.file("Trip/inner")}, {"Trip//", scratch.path()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::current_path(c.workingFolder);
        window->cbLastDirs->setEditText(c.folder);
        // "%P" is the folder's name and "%N2" a two-digit index, giving "Trip_01" for the single
        // photo.
        Preview("%P_%N2");
        // The root is the cleaned absolute path with one trailing slash.
        EXPECT_EQ(window->RootFolder(), scratch.file("Trip/"));
        EXPECT_EQ(Listed(), (Rows{{"a.jpg", "Trip_01.jpg", "No", false}}));
    }
    window->tabMain->setCurrentWidget(window->tabEXIF);
    fs::current_path(scratch.file("Trip/inner"));
    window->cbLastDirs->setEditText("..");
    // Refreshing the first tab resolves ".." in the same way.
    window->btRefreshClick();
    EXPECT_EQ(window->RootFolder(), scratch.file("Trip/"));
    ASSERT_EQ(window->lvFiles->topLevelItemCount(), 1);
}

TEST_F(RenameTabTest, AFolderThatIsGoneGetsAWarningAndNoApply)
{
    Open();
    window->cbLastDirs->setEditText(QString::fromStdString(scratch.file("gone")));
    WarningCatcher warnings;
    Preview("%N");
    ProcessEvents(50);
    // The warning names the folder with a trailing slash added.
    EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"Folder '" + scratch.file("gone/") + "' does not exist!"}));
    // No verdict can follow a folder that does not exist.
    EXPECT_FALSE(window->btApply->isEnabled());
}

}  // namespace
