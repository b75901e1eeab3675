// The window's undo buttons and its start after a batch cut short.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdlib>
#include <unistd.h>

#include "app/window/Frmmainmodule.h"
#include "catalogue/PhotoEdit.h"
#include "journal/Journal.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

using namespace testsupport;

namespace {

class WindowUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiApp();
        ResetOptions();
        QLocale::setDefault(QLocale::c());
        MakePhoto(photos.file("a.jpg"), PhotoFields{"b", "", "", 2004, 7, 9, 10, 1, 0});
        MakePhoto(photos.file("b.jpg"), PhotoFields{"c", "", "", 2004, 7, 9, 10, 0, 0});
    }

    // state is declared before stateHome because stateHome's initializer reads state.path().
    ScratchDir state;
    // A journal of the test's own.
    ScopedEnvironment stateHome{"XDG_STATE_HOME", state.path()};
    ScratchDir photos;
};

TEST_F(WindowUndoTest, TheUndoButtonsTakeBackTheLastCaptionAndTheLastRenameInEitherLanguage)
{
    const auto before = ReadBytes(photos.file("b.jpg"));
    auto window = OpenWindow({QString::fromStdString(photos.path())});
    // Nothing has been written yet, so both undo buttons start disabled.
    EXPECT_FALSE(window->btUndoCaption->isEnabled());
    EXPECT_FALSE(window->btUndoRename->isEnabled());
    EXPECT_EQ(window->btUndoCaption->text().toStdString(), "Undo last caption");
    EXPECT_EQ(window->btUndoRename->text().toStdString(), "Undo last rename");

    // b.jpg is the first row (the earlier date).
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(0));
    window->btChangeClick();
    window->txDescription->setText("Beach");
    // QLineEdit::setText clears the modified flag, so it is set again for the window to treat the
    // text as typed.
    window->txDescription->setModified(true);
    window->btValidateClick();
    ASSERT_NE(ReadBytes(photos.file("b.jpg")), before);
    ASSERT_TRUE(window->btUndoCaption->isEnabled());
    // Leaves the edit mode that btChangeClick opened before undo is clicked.
    window->btCancelClick();
    window->btUndoCaption->click();
    EXPECT_EQ(ReadBytes(photos.file("b.jpg")), before);
    // After the undo, the list shows the photo's old value "c" in column 1 again.
    EXPECT_EQ(window->lvFiles->topLevelItem(0)->text(1).toStdString(), "c");

    // A chain: b.jpg becomes c.jpg, then a.jpg becomes b.jpg.
    window->tabMain->setCurrentWidget(window->tabRename);
    window->cbFormat->setEditText("%I");
    window->tbPreview->click();
    window->btApply->click();
    ASSERT_EQ(FolderEntries(photos.path()), (std::vector<std::string>{"b.jpg", "c.jpg"}));
    ASSERT_TRUE(window->btUndoRename->isEnabled());
    // One undo reverses both renames of the chain. The caption undo done earlier still holds, so
    // b.jpg's bytes match the start.
    window->btUndoRename->click();
    EXPECT_EQ(FolderEntries(photos.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(ReadBytes(photos.file("b.jpg")), before);

    // Switching to French relabels both undo buttons straight away.
    window->cbLanguage->setCurrentIndex(1);
    window->cbLanguageClick();
    EXPECT_EQ(window->btUndoCaption->text().toStdString(), "Annuler la dernière légende");
    EXPECT_EQ(window->btUndoRename->text().toStdString(), "Annuler le dernier renommage");
}

TEST_F(WindowUndoTest, AStartAfterABatchCutShortRollsItBackAndSaysSo)
{
    const auto before = ReadBytes(photos.file("a.jpg"));
    const lumitag::journal::Journal journal;
    {
        // Leaving this block ends the batch after a.jpg has been written under it.
        lumitag::journal::BatchWriter batch(journal, lumitag::journal::BatchKind::Caption, "test");
        Texif_stl exif;
        lumitag::PhotoEdits edits;
        edits.imageDescription = "Half way";
        ASSERT_EQ(lumitag::ApplyPhotoEdits(exif, photos.file("a.jpg"), edits, &batch), lumitag::EditOutcome::Wrote);
    }
    // The end record never reached the disk.
    const std::string file = journal.PathOf(journal.BatchIds().back());
    // Cutting two bytes off the batch's journal file leaves it unfinished when the window next
    // starts.
    ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(ReadBytes(file).size() - 2)), 0);

    // Opening the window rolls the batch back, with exactly one warning and a.jpg restored byte
    // for byte.
    WarningCatcher warnings;
    auto window = OpenWindow({QString::fromStdString(photos.path())});
    ASSERT_EQ(warnings.texts().size(), 1u);
    EXPECT_NE(warnings.texts()[0].find("What it had done has been undone"), std::string::npos) << warnings.texts()[0];
    EXPECT_EQ(ReadBytes(photos.file("a.jpg")), before);
}

// The start's roll back keeps what another program did since the batch was
// cut short, and says which photo it left alone and why.
TEST_F(WindowUndoTest, AStartAfterABatchCutShortKeepsAnotherProgramsEditAndNamesThePhoto)
{
    const lumitag::journal::Journal journal;
    {
        lumitag::journal::BatchWriter batch(journal, lumitag::journal::BatchKind::Caption, "test");
        Texif_stl exif;
        lumitag::PhotoEdits edits;
        edits.imageDescription = "Half way";
        for (const char* name : {"a.jpg", "b.jpg"})
            ASSERT_EQ(lumitag::ApplyPhotoEdits(exif, photos.file(name), edits, &batch), lumitag::EditOutcome::Wrote);
    }
    const std::string file = journal.PathOf(journal.BatchIds().back());
    ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(ReadBytes(file).size() - 2)), 0);
    // exiftool rewrites a.jpg in place after the batch was cut short, so the file no longer
    // matches what the batch wrote.
    const auto edit = RunCommand({"exiftool", "-q", "-overwrite_original_in_place", "-UserComment=by exiftool",
                                  photos.file("a.jpg")});
    ASSERT_EQ(edit.status, 0) << edit.errors;
    const auto edited = ReadBytes(photos.file("a.jpg"));

    WarningCatcher warnings;
    auto window = OpenWindow({QString::fromStdString(photos.path())});
    ASSERT_EQ(warnings.texts().size(), 1u);
    const std::string& text = warnings.texts()[0];
    EXPECT_NE(text.find("has been undone, except where said below"), std::string::npos) << text;
    // Only a.jpg, changed since the batch, is named and keeps exiftool's edit; b.jpg is not named.
    EXPECT_NE(text.find(photos.file("a.jpg") + ": changed since"), std::string::npos) << text;
    EXPECT_EQ(text.find(photos.file("b.jpg")), std::string::npos) << text;
    EXPECT_EQ(ReadBytes(photos.file("a.jpg")), edited);
}

}  // namespace
