// The first tab driven through the real window: loading, sorting, selection,
// the folder watch and the preview.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "app/window/Frmmainmodule.h"
#include "exif/Exif_stl.h"
#include "options/LumitagOptions.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;
using Rows = std::vector<std::string>;

namespace {

// Walks the top-level rows from first to last and collects the text each shows in the given
// column, so a whole column can be checked with one comparison; an empty list gives an empty
// vector.
Rows Column(const QTreeWidget* list, int column)
{
    Rows texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.push_back(list->topLevelItem(i)->text(column).toStdString());
    return texts;
}

// Sorts the way a user does, with a mouse click on the column's header section, instead of calling
// the window's sort code directly.
void ClickHeader(QTreeWidget* list, int column)
{
    QHeaderView* header = list->header();
    // The point is 4 pixels right of the section's left edge and halfway down the header, so the
    // click falls inside that section and not on the border between two sections.
    const QPoint inside(header->sectionViewportPosition(column) + 4, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inside);
}

class FileListTest : public ::testing::Test {
protected:
    // The default locale is set to C so the expected date texts, such as "2004-07-09 08:30:00", do
    // not vary with the machine's locale.
    void SetUp() override
    {
        ResetOptions();
        QLocale::setDefault(QLocale::c());
    }

    // setChecked does not emit clicked, so the recursive box's click handler is called by hand to
    // reload the list with subfolders.
    std::unique_ptr<TfrmMain> OpenOn(const std::string& folder, bool recursive = false)
    {
        auto window = OpenWindow({QString::fromStdString(folder)});
        if (recursive) {
            window->chkRecursive->setChecked(true);
            window->chkRecursiveClick();
        }
        return window;
    }

    ScratchDir scratch;
};

// The argument names a file: its folder is loaded and becomes the most recent folder, and that
// file is selected even though another row sorts first.
TEST_F(FileListTest, FirstPaintLoadsTheFolderOfTheArgumentAndSelectsItsFile)
{
    MakePhoto(scratch.file("b.jpg"), {"Second", "", "", 2004, 7, 9, 10, 0, 0});
    MakePhoto(scratch.file("a.jpg"), {"First", "", "", 2004, 7, 9, 9, 0, 0});
    auto window = OpenWindow({QString::fromStdString(scratch.file("b.jpg"))});
    EXPECT_EQ(window->cbLastDirs->currentText().toStdString(), scratch.path());
    EXPECT_EQ(LumitagOptions().last_dirs.front(), scratch.path());
    // a.jpg is dated 9:00 and b.jpg 10:00, so a.jpg comes first although b.jpg was written first.
    EXPECT_EQ(Column(window->lvFiles, 0), (Rows{"a.jpg", "b.jpg"}));
    EXPECT_EQ(window->SelectedFileName(), "b.jpg");
    EXPECT_EQ(window->txDescription->text(), "Second");
    EXPECT_EQ(window->windowTitle(), "Lumitag");
}

TEST_F(FileListTest, ListsEachFolderByDateWithSubFoldersAfterTheirParent)
{
    MakePhoto(scratch.file("late.jpg"), {"Late", "Evening", "Anne", 2004, 7, 9, 20, 0, 0});
    MakePhoto(scratch.file("early.JPG"), {"Early", "", "Bob", 2004, 7, 9, 8, 30, 0});
    MakePhoto(scratch.file("undated.jpeg"), {"No date", "", "", 0, 0, 0, 0, 0, 0});
    // Four bytes of text are no JPEG, yet the file stays listed, with "?" in its text columns;
    // notes.jpe, a single byte, does not appear at all.
    WriteBytes(scratch.file("broken.jpg"), {'t', 'e', 'x', 't'});
    WriteBytes(scratch.file("notes.jpe"), {1});
    fs::create_directories(scratch.file("2004/deeper"));
    MakePhoto(scratch.file("2004/inner.jpg"), {"", "", "", 2001, 1, 1, 0, 0, 0});
    MakePhoto(scratch.file("2004/deeper/deep.jpg"));

    auto window = OpenOn(scratch.path());
    // Rows without a date come first, then the rest by date: early.JPG at 08:30 before late.jpg at
    // 20:00.
    EXPECT_EQ(Column(window->lvFiles, 0), (Rows{"broken.jpg", "undated.jpeg", "early.JPG", "late.jpg"}));
    EXPECT_EQ(Column(window->lvFiles, 1), (Rows{"?", "No date", "Early", "Late"}));
    EXPECT_EQ(Column(window->lvFiles, 2), (Rows{"?", "", "", "Evening"}));
    // An unreadable file and a photo with year 0 both show "no date".
    EXPECT_EQ(Column(window->lvFiles, 3), (Rows{"no date", "no date", "2004-07-09 08:30:00", "2004-07-09 20:00:00"}));
    EXPECT_EQ(Column(window->lvFiles, 4), (Rows{"?", "", "Bob", "Anne"}));
    EXPECT_EQ(window->SelectedFileName(), "broken.jpg");
    EXPECT_TRUE(window->IsWatching());

    window->chkRecursive->setChecked(true);
    window->chkRecursiveClick();
    // Subfolder rows follow all of the root's rows, named by their path below the root, and 2004
    // comes before its own subfolder 2004/deeper.
    EXPECT_EQ(Column(window->lvFiles, 0), (Rows{"broken.jpg", "undated.jpeg", "early.JPG", "late.jpg",
                                                "2004/inner.jpg", "2004/deeper/deep.jpg"}));
    // A time of exactly midnight shows the date alone: 2001-01-01 00:00:00 is listed as
    // "2001-01-01".
    EXPECT_EQ(Column(window->lvFiles, 3)[4], "2001-01-01");
    EXPECT_EQ(window->FullFileName("2004/inner.jpg"), scratch.file("2004/inner.jpg"));
}

TEST_F(FileListTest, MissingFolderWarnsAndEmptyFolderIsNotWatched)
{
    MakePhoto(scratch.file("a.jpg"));
    auto window = OpenOn(scratch.path());
    ASSERT_TRUE(window->IsWatching());

    // From here on, warning messages are caught so the test can read them.
    WarningCatcher warnings;
    window->cbLastDirs->setEditText(QString::fromStdString(scratch.file("nowhere")));
    window->btRefreshClick();
    // The warning can arrive after btRefreshClick returns, so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return !warnings.texts().empty(); }));
    // The folder name in the warning carries a trailing slash.
    EXPECT_EQ(warnings.texts().front(), "Folder '" + scratch.file("nowhere/") + "' does not exist!");
    EXPECT_EQ(window->lvFiles->topLevelItemCount(), 0);
    // A folder that failed to load is not put at the head of the recent folders.
    EXPECT_EQ(LumitagOptions().last_dirs.front(), scratch.path());  // no recent entry for it

    fs::create_directory(scratch.file("empty"));
    window->cbLastDirs->setEditText(QString::fromStdString(scratch.file("empty")));
    window->btRefreshClick();
    EXPECT_EQ(window->lvFiles->topLevelItemCount(), 0);
    // With no files in it, the empty folder is not watched.
    EXPECT_FALSE(window->IsWatching());
    EXPECT_EQ(window->RootFolder(), scratch.file("empty/"));
}

TEST_F(FileListTest, HeadersSortAscendingAndRefreshRestoresScanOrder)
{
    // The names differ in case and in digit count, so a case-blind, character-by-character order
    // (img_10 before IMG_2) can be told apart from a numeric one.
    MakePhoto(scratch.file("img_10.jpg"), {"beta", "x", "?", 2004, 7, 9, 10, 0, 0});
    MakePhoto(scratch.file("IMG_2.jpg"), {"Alpha", "y", "anne", 2003, 1, 1, 10, 0, 0});
    MakePhoto(scratch.file("c.jpg"), {"", "", "Zed"});
    auto window = OpenOn(scratch.path());
    // c.jpg has no date and comes first; the others follow by date, 2003 before 2004.
    const Rows scanOrder = {"c.jpg", "IMG_2.jpg", "img_10.jpg"};
    ASSERT_EQ(Column(window->lvFiles, 0), scanOrder);
    // IMG_2.jpg is selected so each sort can check that the selection stays on that photo.
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(1));

    struct Case {
        int column;
        Rows order;
    };
    const Case cases[] = {
        {0, {"c.jpg", "img_10.jpg", "IMG_2.jpg"}},   // a to z ignore case, character by character
        {1, {"c.jpg", "IMG_2.jpg", "img_10.jpg"}},   // "", Alpha, beta
        {2, {"c.jpg", "img_10.jpg", "IMG_2.jpg"}},   // "", x, y
        {3, {"c.jpg", "IMG_2.jpg", "img_10.jpg"}},   // no date first, then by date
        {4, {"img_10.jpg", "IMG_2.jpg", "c.jpg"}},   // "?" like any text, anne, Zed
    };
    // Each header is clicked twice and both clicks give the same order, so a second click does not
    // reverse the sort.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        ClickHeader(window->lvFiles, c.column);
        EXPECT_EQ(Column(window->lvFiles, 0), c.order);
        ClickHeader(window->lvFiles, c.column);
        EXPECT_EQ(Column(window->lvFiles, 0), c.order);
        EXPECT_EQ(window->SelectedFileName(), "IMG_2.jpg");  // sorting keeps the selection
    }
    // A refresh drops the header sort and brings back the scan order.
    window->btRefreshClick();
    EXPECT_EQ(Column(window->lvFiles, 0), scanOrder);
}

TEST_F(FileListTest, WatchReloadsOnNewAndDeletedFilesButNotOnRewrites)
{
    MakePhoto(scratch.file("a.jpg"), {"", "", "", 2004, 1, 1, 10, 0, 0});
    MakePhoto(scratch.file("b.jpg"), {"", "", "", 2004, 1, 2, 10, 0, 0});
    MakePhoto(scratch.file("c.jpg"), {"", "", "", 2004, 1, 3, 10, 0, 0});
    auto window = OpenOn(scratch.path());
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(1));
    ASSERT_EQ(window->SelectedFileName(), "b.jpg");

    // A new photo dated before the others: the list reloads, b.jpg stays selected.
    MakePhoto(scratch.file(".incoming"), {"", "", "", 2003, 1, 1, 10, 0, 0});
    // The photo is written under another name and renamed, so it appears in the folder complete
    // and with its .jpg name in one step.
    fs::rename(scratch.file(".incoming"), scratch.file("0.jpg"));
    // The watch reloads the list asynchronously, so the test waits up to 2000 ms for the new row.
    ASSERT_TRUE(WaitFor([&] { return window->lvFiles->topLevelItemCount() == 4; }, 2000));
    EXPECT_EQ(Column(window->lvFiles, 0), (Rows{"0.jpg", "a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(window->SelectedFileName(), "b.jpg");

    // Deleting the selected file selects the row at its index...
    fs::remove(scratch.file("b.jpg"));
    // b.jpg was at index 2 in 0, a, b, c; after the reload that index holds c.jpg.
    ASSERT_TRUE(WaitFor([&] { return window->lvFiles->topLevelItemCount() == 3; }, 2000));
    EXPECT_EQ(window->SelectedFileName(), "c.jpg");
    // ...or the last row when the list became shorter than that.
    fs::remove(scratch.file("c.jpg"));
    // c.jpg was at index 2, but only 0.jpg and a.jpg remain, so the last row, a.jpg, is selected.
    ASSERT_TRUE(WaitFor([&] { return window->lvFiles->topLevelItemCount() == 2; }, 2000));
    EXPECT_EQ(window->SelectedFileName(), "a.jpg");

    // The engine of another Lumitag rewriting a listed photo is no reason to
    // reload: only its row is read again.
    const QTreeWidgetItem* rowBefore = window->lvFiles->topLevelItem(0);
    // The photo is rewritten through the EXIF engine itself, not through the window.
    Texif_stl exif;
    ASSERT_TRUE(exif.read_jpeg(scratch.file("0.jpg")));
    exif.set_image_description("Rewritten");
    ASSERT_TRUE(exif.write_jpeg(scratch.file("0.jpg")));
    ASSERT_TRUE(WaitFor([&] { return window->lvFiles->topLevelItem(0)->text(1) == "Rewritten"; }, 2000));
    EXPECT_EQ(window->lvFiles->topLevelItem(0), rowBefore);
    EXPECT_EQ(window->lvFiles->topLevelItemCount(), 2);
}

TEST_F(FileListTest, PreviewShowsTheEighthScaledPictureFittedOrAnError)
{
    WriteBytes(scratch.file("broken.jpg"), {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
    // A 640x480 photo: its preview is decoded at an eighth of its size, 80x60.
    MakePhoto(scratch.file("photo.jpg"), {"", "", "", 2004, 1, 1, 10, 0, 0}, 640, 480);
    auto window = OpenOn(scratch.path());
    // Selects a row, then waits until no preview decode is pending.
    const auto select = [&](int row) {
        window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(row));
        ASSERT_TRUE(WaitFor([&] { return !window->IsPreviewPending(); }));
    };
    ASSERT_EQ(window->SelectedFileName(), "broken.jpg");  // undated, so first
    ASSERT_TRUE(WaitFor([&] { return !window->IsPreviewPending(); }));
    // broken.jpg cannot be decoded, so the image has no pixmap but its widget stays visible.
    EXPECT_TRUE(window->imImage->pixmap().isNull());
    EXPECT_TRUE(window->imImage->isVisible());
    // The picture's status comes when it is decoded, after the load's.
    EXPECT_EQ(window->windowTitle().toStdString(), "Error reading image");

    select(1);
    ASSERT_EQ(window->SelectedFileName(), "photo.jpg");
    EXPECT_EQ(window->windowTitle().toStdString(), "Lumitag");
    EXPECT_EQ(window->imImage->pixmap().size(), QSize(80, 60));
    const QSize area = window->panImage->contentsRect().size();
    // The area is taller than the 60-pixel picture, so the picture keeps its decoded size and can
    // be checked for centring.
    ASSERT_GT(area.height(), 60);
    const QRect placed = window->imImage->geometry();
    EXPECT_EQ(placed.size(), QSize(80, 60));  // never enlarged
    // Centred with integer halving: in an area 300 wide the left edge is (300 - 80) / 2 = 110.
    EXPECT_EQ(placed.left(), (area.width() - 80) / 2);
    EXPECT_EQ(placed.top(), (area.height() - 60) / 2);

    // A smaller area refits the same picture without decoding it again.
    window->Splitter1->setSizes({window->Splitter1->height() - 40, 40});
    // Lets the splitter's new sizes reach the layout before the geometry is read.
    ProcessEvents(20);
    const int height = window->panImage->contentsRect().height();
    EXPECT_EQ(window->imImage->geometry().height(), height);
    // The picture shrinks to the area's height and keeps 4:3; a 30-pixel height gives 30 * 80 / 60
    // = 40 wide.
    EXPECT_EQ(window->imImage->geometry().width(), height * 80 / 60);

    select(0);
    EXPECT_EQ(window->windowTitle().toStdString(), "Error reading image");
    EXPECT_TRUE(window->imImage->pixmap().isNull());
    select(1);

    window->chkPreview->click();  // off: hidden, the caption left as it is
    EXPECT_FALSE(window->imImage->isVisible());
    // With the preview off, the caption set here survives the next selection change.
    window->ShowStatus("kept");
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(0));
    EXPECT_EQ(window->windowTitle().toStdString(), "kept");
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(1));
    window->chkPreview->click();
    // Turning the preview back on shows the current photo's picture again.
    ASSERT_TRUE(WaitFor([&] { return !window->IsPreviewPending(); }));
    EXPECT_TRUE(window->imImage->isVisible());
    EXPECT_EQ(window->imImage->pixmap().size(), QSize(80, 60));
}

TEST_F(FileListTest, OnlyTheSelectedPhotosPictureShowsAndTheCacheStaysBounded)
{
    // Sizes tell the pictures apart; dates give the list order.
    for (int i = 0; i < 12; ++i)
        MakePhoto(scratch.file("p" + std::to_string(i) + ".jpg"), {"", "", "", 2004, 1, 1 + i, 10, 0, 0},
                  80 + 8 * i, 64);
    // Photo pN is 80 + 8N by 64, so its eighth-size preview is 10 + N by 8, a size no other photo
    // shares.
    auto window = OpenOn(scratch.path());
    // Moving on before the pictures are decoded: the last selected one shows.
    for (int row = 0; row < 12; ++row)
        window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(row));
    ASSERT_TRUE(WaitFor([&] { return !window->IsPreviewPending(); }));
    ProcessEvents(100);  // late results of the rows passed over change nothing
    // p11 was selected last: (80 + 88) / 8 = 21 wide, 8 high.
    EXPECT_EQ(window->imImage->pixmap().size(), QSize((80 + 8 * 11) / 8, 8));
    // However many rows were passed over, no more than 6 previews stay cached.
    EXPECT_LE(window->CachedPreviews(), 6u);

    // Going back over the photos one at a time: each shows its own picture,
    // the next one being decoded ahead, and the cache never grows past its bound.
    for (int row = 0; row < 12; ++row) {
        window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(row));
        ASSERT_TRUE(WaitFor([&] { return !window->IsPreviewPending(); }));
        // For p3 the expected size is (80 + 24 + 7) / 8 = 13 by 8.
        EXPECT_EQ(window->imImage->pixmap().size(), QSize((80 + 8 * row + 7) / 8, 8));
        EXPECT_LE(window->CachedPreviews(), 6u);
    }
}

// The date column holds the longest date text of the locale, AM and PM
// included.
TEST_F(FileListTest, TheDateColumnHoldsTheLocalesLongestDate)
{
    // US English uses month/day/year and a 12-hour clock with AM and PM.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    MakePhoto(scratch.file("late.jpg"), {"", "", "", 2008, 12, 28, 23, 58, 58});
    auto window = OpenOn(scratch.path());
    const QString text = window->lvFiles->topLevelItem(0)->text(3);
    // 23:58:58 on 28 December 2008 shows as 12/28/2008 11:58:58, followed by the PM marker.
    ASSERT_TRUE(text.startsWith(u"12/28/2008 11:58:58")) << text.toStdString();
    // The column is more than 8 pixels wider than the date text.
    EXPECT_GT(window->lvFiles->columnWidth(3), window->lvFiles->fontMetrics().horizontalAdvance(text) + 8);
}

// A photo stored sideways with its EXIF Orientation is previewed upright.
TEST_F(FileListTest, APortraitPhotoIsPreviewedUpright)
{
    MakePhoto(scratch.file("portrait.jpg"), {}, 640, 480);
    // exiftool's -Orientation#=6 writes the tag's numeric value 6 as given; -overwrite_original
    // leaves no backup copy beside the photo.
    const auto tagged =
        RunCommand({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", scratch.file("portrait.jpg")});
    // The test cannot go on if exiftool failed, and its error output is shown.
    ASSERT_EQ(tagged.status, 0) << tagged.errors;
    auto window = OpenOn(scratch.path());
    ASSERT_TRUE(WaitFor([&] { return !window->IsPreviewPending(); }));
    // The 640x480 photo turned upright: 480 / 8 = 60 wide, 640 / 8 = 80 high.
    EXPECT_EQ(window->imImage->pixmap().size(), QSize(60, 80));
    // The placed picture keeps the 60:80 proportion, compared by cross-multiplying so no division
    // rounds.
    EXPECT_EQ(window->imImage->geometry().size().width() * 80, window->imImage->geometry().size().height() * 60);
}

}  // namespace
