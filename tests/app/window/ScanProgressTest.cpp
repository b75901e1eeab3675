// Loads and rename previews that go on after their handler has returned:
// the same rows as a load that ends at once, and a consistent window after
// a cancel or a change that makes them stale.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>

#include "app/window/Frmmainmodule.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;
using Rows = std::vector<std::string>;

namespace {

Rows Texts(const QTreeWidget* list, int columns)
{
    Rows texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        std::string row;
        for (int c = 0; c < columns; ++c)
            row += list->topLevelItem(i)->text(c).toStdString() + "|";
        texts.push_back(row);
    }
    return texts;
}

class ScanProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetOptions();
        for (const char* sub : {"", "a/", "b/", "b/c/"}) {
            fs::create_directories(scratch.file(sub));
            for (int i = 0; i < 12; ++i) {
                PhotoFields fields;
                fields.description = std::string(sub) + std::to_string(i);
                fields.year = 2004, fields.month = 7, fields.day = 1 + i % 5, fields.hour = 9;
                MakePhoto(scratch.file(std::string(sub) + "P" + std::to_string(30 - i) + ".jpg"), fields, 16, 16);
            }
        }
        window = OpenWindow({QString::fromStdString(scratch.path())});
        window->chkRecursive->setChecked(true);
        window->chkRecursiveClick();
        fullList = Texts(window->lvFiles, 5);
    }

    // Starts the next scans without waiting for them.
    void Unhurried() { window->SetSynchronousScanLimit(0); }

    bool WaitForLoad() { return WaitFor([&] { return !window->IsListLoading(); }, 10000); }

    ScratchDir scratch;
    std::unique_ptr<TfrmMain> window;
    Rows fullList;
};

TEST_F(ScanProgressTest, ALoadThatEndsLaterGivesTheSameRowsSelectionAndWatch)
{
    ASSERT_EQ(fullList.size(), 48u);
    Unhurried();
    window->LoadFileList();
    ASSERT_TRUE(WaitForLoad());
    EXPECT_EQ(Texts(window->lvFiles, 5), fullList);
    EXPECT_TRUE(window->lvFiles->isEnabled());
    EXPECT_EQ(window->SelectedFileName(), fullList.front().substr(0, fullList.front().find('|')));
    EXPECT_TRUE(window->IsWatching());
    EXPECT_FALSE(window->pbScan->isVisible());
}

TEST_F(ScanProgressTest, ACancelledLoadListsWholeFoldersAndWatchesNothing)
{
    Unhurried();
    window->LoadFileList();
    window->CancelScans();
    ASSERT_TRUE(WaitForLoad());
    const Rows listed = Texts(window->lvFiles, 5);
    // A prefix of the full list made of whole folders of 12 photos.
    EXPECT_EQ(listed.size() % 12, 0u);
    ASSERT_LE(listed.size(), fullList.size());
    EXPECT_TRUE(std::equal(listed.begin(), listed.end(), fullList.begin()));
    EXPECT_TRUE(window->lvFiles->isEnabled());
    if (listed.size() < fullList.size()) {
        EXPECT_FALSE(window->IsWatching());
    }
    // A new load lists everything again.
    window->LoadFileList();
    ASSERT_TRUE(WaitForLoad());
    EXPECT_EQ(Texts(window->lvFiles, 5), fullList);
}

TEST_F(ScanProgressTest, ARenamePreviewThatEndsLaterMatchesAndAChangeDropsIt)
{
    window->tabMain->setCurrentWidget(window->tabRename);
    window->cbFormat->setEditText("%Y%M2%D2");  // collisions within each folder
    window->tbPreview->click();
    const Rows at_once = Texts(window->lvRename, 3);
    ASSERT_EQ(at_once.size(), 48u);
    ASSERT_FALSE(window->btApply->isEnabled());

    Unhurried();
    window->tbPreview->click();
    ASSERT_TRUE(WaitFor([&] { return !window->IsRenamePreviewing(); }, 10000));
    EXPECT_EQ(Texts(window->lvRename, 3), at_once);
    EXPECT_FALSE(window->btApply->isEnabled());
    EXPECT_TRUE(window->lbDoublons->isVisibleTo(window.get()));
    int marked = 0;
    for (int i = 0; i < window->lvRename->topLevelItemCount(); ++i)
        marked += window->IsRenameRowMarked(window->lvRename->topLevelItem(i));
    EXPECT_GT(marked, 0);

    // A pattern typed while the preview runs makes it stale: nothing of it shows.
    window->tbPreview->click();
    window->cbFormat->setEditText("%Y%M2%D2_%F");
    EXPECT_FALSE(window->IsRenamePreviewing());
    ProcessEvents(50);
    EXPECT_EQ(window->lvRename->topLevelItemCount(), 0);
    EXPECT_FALSE(window->btApply->isEnabled());
}

}  // namespace
