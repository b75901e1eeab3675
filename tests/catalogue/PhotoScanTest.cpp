// The scan on a pool of threads against the folder-by-folder scan: the same
// records in the same order, whole folders only when cancelled.
#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>
#include <fstream>

#include "catalogue/BackgroundScan.h"
#include "catalogue/PhotoScan.h"
#include "exif/Exif_stl.h"
#include "support/PhotoFixtures.h"
#include "support/TestApp.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;
using lumitag::FolderRecords;
using lumitag::Titem;

namespace {

// Reduces a record to one text of name, date number, description, comment and artist joined by
// '|'. Whole folders then compare with a single EXPECT_EQ, and a mismatch prints readably.
std::string Describe(const Titem& r)
{
    return r.fileName + "|" + std::to_string(r.dateTime) + "|" + r.imageDescription + "|" + r.userComment + "|" +
           r.artist;
}

std::vector<std::string> Described(const std::vector<Titem>& records)
{
    std::vector<std::string> texts;
    for (const auto& r : records)
        texts.push_back(Describe(r));
    return texts;
}

// The list as the folder-by-folder scan builds it.
void SequentialScan(const std::string& folder, const std::string& root, lumitag::VisitedFolders& visited,
                    std::vector<std::vector<std::string>>& folders)
{
    // Enter refuses a folder already visited, so the link back to the root is not scanned twice.
    // Each folder's records are pushed before its subfolders are walked, depth first in SubFolders
    // order, and this is the order the threaded scans must reproduce.
    if (!visited.Enter(folder))
        return;
    Texif_stl exif;
    std::vector<Titem> records;
    lumitag::ScanFolder(folder, root, exif, records);
    folders.push_back(Described(records));
    for (const auto& sub : lumitag::SubFolders(folder))
        SequentialScan(sub, root, visited, folders);
}

class PhotoScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiApp();
        QLocale::setDefault(QLocale::c());
        // Many photos with few distinct dates, so that ties and undated
        // photos test that each folder's order is the stable one; a damaged
        // file, a folder named like a photo, an empty folder and a link cycle.
        const char* folders[] = {"", "2004/", "2004/July/", "2005/", "empty/", "x.jpg/"};
        int n = 0;
        for (const char* sub : folders) {
            fs::create_directories(scratch.file(sub));
            if (std::string(sub) == "empty/" || std::string(sub) == "x.jpg/")
                continue;
            // n runs across all folders, so every photo has its own description and name. Names
            // count down from IMG_1000, so name order runs against creation order. Each photo with
            // i % 4 == 0 stays undated; the rest share 10:00 on three July 2004 days. For example,
            // i = 1 gives day 1 + 7 % 3 = 2, and i = 2 gives day 1 + 14 % 3 = 3.
            for (int i = 0; i < 23; ++i, ++n) {
                PhotoFields fields;
                fields.description = "photo " + std::to_string(n);
                if (i % 4 != 0)
                    fields.year = 2004, fields.month = 7, fields.day = 1 + (i * 7) % 3, fields.hour = 10;
                MakePhoto(scratch.file(std::string(sub) + "IMG_" + std::to_string(1000 - n) + ".jpg"), fields, 16,
                          16);
            }
        }
        // The damaged JPEG, the text file and the link from 2005/loop back to the root are added
        // after the photos, so that the expected scan below also meets them.
        std::ofstream(scratch.file("2004/damaged.JPG")) << "not a JPEG";
        std::ofstream(scratch.file("notes.txt")) << "not a photo";
        fs::create_directory_symlink(scratch.path(), scratch.file("2005/loop"));
        lumitag::VisitedFolders visited;
        // The expected lists come from the folder-by-folder scan of this same tree, so the
        // threaded scans are judged against it rather than against hand-written lists.
        SequentialScan(scratch.path(), scratch.path(), visited, expected);
    }

    // Concatenates the folders in order; its size is the number of photos that the scans must both
    // find and read.
    std::vector<std::string> ExpectedFlat() const
    {
        std::vector<std::string> all;
        for (const auto& folder : expected)
            all.insert(all.end(), folder.begin(), folder.end());
        return all;
    }

    // Folder and root are the same, so the scans name each file relative to the scratch root, as
    // SequentialScan did.
    lumitag::ScanRequest Request(int threads) const
    {
        lumitag::ScanRequest request;
        request.folder = request.rootFolder = scratch.path();
        request.recursive = true;
        request.threads = threads;
        return request;
    }

    ScratchDir scratch;
    std::vector<std::vector<std::string>> expected;  // per folder, in list order
};

TEST_F(PhotoScanTest, RowsAndFoldersComeInTheSequentialOrderWhateverTheThreads)
{
    ASSERT_EQ(expected.size(), 6u);  // the root, 2004, July, 2005, empty, x.jpg; the loop is not entered
    // The thread counts include 16, more than the six folders, and the delivery order must still
    // match the sequential one.
    for (const int threads : {1, 2, 3, 16}) {
        SCOPED_TRACE(threads);
        std::vector<std::vector<std::string>> delivered;
        lumitag::ScanControl control;
        EXPECT_TRUE(lumitag::ScanTree(Request(threads), control,
                                      [&](FolderRecords&& folder) { delivered.push_back(Described(folder.records)); }));
        EXPECT_EQ(delivered, expected);
        EXPECT_EQ(control.PhotosRead(), ExpectedFlat().size());
        EXPECT_EQ(control.PhotosFound(), ExpectedFlat().size());
    }
    // With recursion off, only the root's own records may come back, and they must equal the first
    // entry of expected.
    auto flat = Request(4);
    flat.recursive = false;
    EXPECT_EQ(Described(lumitag::ScanTreeRecords(flat)), expected.front());
}

TEST_F(PhotoScanTest, ACancelledScanHasDeliveredWholeFoldersOnly)
{
    // With stopAfter 0, the scan is cancelled before it starts, so nothing may be delivered. With
    // 1 and 3, it is cancelled inside the callback after that many folders, and no later folder
    // may arrive, although eight threads may have read further.
    for (const size_t stopAfter : {size_t{0}, size_t{1}, size_t{3}}) {
        SCOPED_TRACE(stopAfter);
        std::vector<std::vector<std::string>> delivered;
        lumitag::ScanControl control;
        if (stopAfter == 0)
            control.Cancel();
        const bool whole = lumitag::ScanTree(Request(8), control, [&](FolderRecords&& folder) {
            delivered.push_back(Described(folder.records));
            if (delivered.size() == stopAfter)
                control.Cancel();
        });
        // Each of these runs is cancelled before the last folder, so ScanTree must report an
        // incomplete scan each time.
        EXPECT_FALSE(whole);
        ASSERT_EQ(delivered.size(), stopAfter);
        for (size_t i = 0; i < delivered.size(); ++i)
            EXPECT_EQ(delivered[i], expected[i]);
    }
}

TEST_F(PhotoScanTest, ABackgroundScanQueuesFoldersInOrderAndStopsWhenCancelled)
{
    // Wait returns true once the scan has ended. TakeReady is called after every Wait, the final
    // one included, so folders queued just before the end are still collected.
    lumitag::BackgroundScan scan(Request(lumitag::kScanThreads));
    std::vector<std::vector<std::string>> taken;
    for (bool ended = false; !ended;) {
        ended = scan.Wait(std::chrono::milliseconds(20));
        for (auto& folder : scan.TakeReady())
            taken.push_back(Described(folder.records));
    }
    EXPECT_TRUE(scan.Whole());
    EXPECT_EQ(taken, expected);

    // A scan cancelled at once may still have queued some folders. Whatever was queued must be a
    // prefix of expected, never a folder out of order.
    lumitag::BackgroundScan cancelled(Request(lumitag::kScanThreads));
    cancelled.Cancel();
    while (!cancelled.Wait(std::chrono::milliseconds(20))) {
    }
    EXPECT_FALSE(cancelled.Whole());
    const auto ready = cancelled.TakeReady();
    ASSERT_LE(ready.size(), expected.size());
    for (size_t i = 0; i < ready.size(); ++i)
        EXPECT_EQ(Described(ready[i].records), expected[i]);
}

}  // namespace
