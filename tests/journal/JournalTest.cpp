// The undo journal on its own: caption writes and renames undone and redone,
// names that form chains and swaps, batches cut short, and the bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "catalogue/PhotoEdit.h"
#include "exif/Exif_stl.h"
#include "journal/JournalRecords.h"
#include "journal/Undo.h"
#include "support/OtherProgram.h"
#include "support/PhotoFixtures.h"
#include "support/TestApp.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace lumitag;
using namespace lumitag::journal;

namespace {

std::map<std::string, std::vector<std::uint8_t>> Contents(const std::vector<std::string>& paths)
{
    std::map<std::string, std::vector<std::uint8_t>> contents;
    for (const auto& path : paths)
        contents[path] = ReadBytes(path);
    return contents;
}

long long ModifiedNs(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

// One batch of caption writes; `beforeEnd` runs where the file dates would be set.
std::uint64_t WriteCaptions(const Journal& journal, const std::vector<std::string>& paths, const std::string& text,
                            const std::function<void()>& beforeEnd = {})
{
    BatchWriter batch(journal, BatchKind::Caption, "test");
    Texif_stl exif;
    PhotoEdits edits;
    edits.imageDescription = text;
    edits.artist = text + " artist";
    for (const auto& path : paths)
        EXPECT_EQ(ApplyPhotoEdits(exif, path, edits, &batch), EditOutcome::Wrote) << path;
    if (beforeEnd)
        beforeEnd();
    EXPECT_TRUE(batch.Finish()) << batch.error();
    return batch.id();
}

// Renames as the rename walk makes them: all recorded first, then made.
std::uint64_t Rename(const Journal& journal, const std::vector<std::pair<std::string, std::string>>& renames)
{
    BatchWriter batch(journal, BatchKind::Rename, "test");
    EXPECT_EQ(batch.BeforeRenames(renames), 0);
    for (std::size_t i = 0; i < renames.size(); ++i) {
        EXPECT_EQ(RenameWithoutReplacing(renames[i].first, renames[i].second), 0) << renames[i].first;
        batch.Renamed(i);
    }
    EXPECT_TRUE(batch.Finish());
    return batch.id();
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override { GuiApp(); }
    ScratchDir photos;
    ScratchDir state;
    Journal journal{state.path() + "journal/"};

    std::string Photo(const std::string& name, const std::string& description = {})
    {
        MakePhoto(photos.file(name), PhotoFields{description, "", "", 2004, 7, 9, 10, 0, 0});
        return photos.file(name);
    }
    UndoResult UndoLast(bool apply = true)
    {
        const auto last = journal.LastBatch();
        EXPECT_TRUE(last);
        return UndoBatch(journal, last.value_or(0), apply, "test undo");
    }
};

TEST_F(JournalTest, CaptionUndoGivesEveryPhotoBackByteForByteAndUndoingTheUndoRedoes)
{
    LUMITAG_REQUIRE_SAMPLES();
    // Real camera files with maker notes, thumbnails and Photoshop segments.
    std::vector<std::string> paths;
    for (const char* name : {"Canon_40D_photoshop_import.jpg", "Nikon_D70.jpg", "Olympus_C8080WZ.jpg"}) {
        CopyFile(SamplesDir() + "/" + name, photos.file(name));
        paths.push_back(photos.file(name));
    }
    const auto before = Contents(paths);
    std::map<std::string, long long> times;
    for (const auto& path : paths)
        times[path] = ModifiedNs(path);

    // The file date set after the write is part of the batch.
    WriteCaptions(journal, paths, "Beach", [&] { ASSERT_EQ(utimensat(AT_FDCWD, paths[0].c_str(), nullptr, 0), 0); });
    const auto written = Contents(paths);
    ASSERT_NE(written, before);
    const long long dated = ModifiedNs(paths[0]);

    const UndoResult dryRun = UndoLast(false);
    EXPECT_EQ(Contents(paths), written) << "a dry run changes nothing";
    ASSERT_EQ(dryRun.lines.size(), 3u);
    EXPECT_EQ(dryRun.lines[0].status, UndoStatus::Planned);

    const UndoResult undone = UndoLast();
    ASSERT_TRUE(undone.AllDone()) << undone.error;
    EXPECT_EQ(Contents(paths), before);
    for (const auto& path : paths)
        EXPECT_EQ(ModifiedNs(path), times[path]) << path;

    const UndoResult redone = UndoLast();
    ASSERT_TRUE(redone.AllDone());
    EXPECT_EQ(redone.batch.id, undone.undoBatch);
    EXPECT_EQ(Contents(paths), written);
    EXPECT_EQ(ModifiedNs(paths[0]), dated);
}

TEST_F(JournalTest, APhotoChangedSinceTheBatchIsRefusedAndTheOthersRestored)
{
    const std::vector<std::string> paths = {Photo("a.jpg", "a"), Photo("b.jpg", "b"), Photo("c.jpg", "c")};
    const auto before = Contents(paths);
    WriteCaptions(journal, paths, "New");
    // Another write that keeps size and time: only the segments tell.
    WriteCaptions(Journal(state.path() + "other/"), {paths[1]}, "Now");
    ASSERT_EQ(utimensat(AT_FDCWD, paths[2].c_str(), nullptr, 0), 0);
    const auto changed = Contents({paths[1], paths[2]});

    const UndoResult result = UndoLast();
    ASSERT_EQ(result.lines.size(), 3u);
    EXPECT_EQ(result.lines[0].status, UndoStatus::Done);
    EXPECT_EQ(ReadBytes(paths[0]), before.at(paths[0]));
    for (int i : {1, 2}) {
        EXPECT_EQ(result.lines[i].status, UndoStatus::Refused) << i;
        EXPECT_EQ(result.lines[i].photo, paths[i]);
        EXPECT_EQ(result.lines[i].reason, kChangedSinceBatch);
    }
    EXPECT_EQ(Contents({paths[1], paths[2]}), changed);
    EXPECT_FALSE(result.AllDone());
}

// Another program changes the photo at each stage of an undo: before the
// undo reads it, and at every stage of the restore. The photo stays as the
// other program made it, and its line says why. (A change that keeps size,
// time and head between the last check and the swap is the window no check
// closes.)
TEST_F(JournalTest, AnotherProgramsChangeAtAnyStageOfAnUndoIsKept)
{
    std::vector<std::pair<const char*, std::optional<photohead::write_stage>>> stages = {{"before the undo", std::nullopt}};
    for (const auto& [name, stage] : WriteStages())
        stages.emplace_back(name, stage);
    for (const OtherChange& change : OtherChanges()) {
        SCOPED_TRACE(change.what);
        for (const auto& [stageName, stage] : stages) {
            if (stage == photohead::write_stage::committing && change.imageDataOnly)
                continue;
            SCOPED_TRACE(stageName);
            const std::string path = Photo("a.jpg", "before");
            WriteCaptions(journal, {path}, "New");
            OtherProgram other(stage.value_or(photohead::write_stage::starting), change);
            if (!stage)
                other.reached(photohead::write_stage::starting, path);

            const UndoResult result =
                UndoBatch(journal, journal.LastBatch().value_or(0), true, "test undo", stage ? &other : nullptr);
            ASSERT_TRUE(other.done);
            ASSERT_EQ(result.lines.size(), 1u);
            EXPECT_EQ(result.lines[0].status, UndoStatus::Refused);
            EXPECT_EQ(result.lines[0].reason, stage ? "changed by another program while being written; it is left as it is"
                                                    : kChangedSinceBatch);
            EXPECT_TRUE(ReadBytes(path) == other.after) << "the other program's change was lost";
            EXPECT_EQ(FolderEntries(photos.path()), std::vector<std::string>{"a.jpg"});
            std::filesystem::remove(path);
        }
    }
}

// A batch cut short: a photo it wrote is rolled back only while it is as
// written, one it only recorded only while it is as before the batch; every
// other photo is refused and named, with the other program's edit kept.
TEST_F(JournalTest, ABatchCutShortRollsBackOnlyWhatItLeft)
{
    const std::string written = Photo("written.jpg", "w");
    const std::string writtenThenEdited = Photo("edited.jpg", "e");
    const std::string recorded = Photo("recorded.jpg", "r");
    const std::string recordedThenEdited = Photo("recorded-edited.jpg", "x");
    const std::string nameNotOnDisk = Photo("name-not-on-disk.jpg", "n");
    const auto before = Contents({written, recorded, nameNotOnDisk});
    {
        BatchWriter batch(journal, BatchKind::Caption, "test");
        Texif_stl exif;
        PhotoEdits edits;
        edits.imageDescription = "Cut short";
        for (const auto& path : {written, writtenThenEdited})
            ASSERT_EQ(ApplyPhotoEdits(exif, path, edits, &batch), EditOutcome::Wrote);
        for (const auto& path : {recorded, recordedThenEdited}) {
            ASSERT_TRUE(exif.read_jpeg(path));
            ASSERT_TRUE(batch.RecordCaption(path, static_cast<std::size_t>(exif.sos_position)));
        }
        // Recorded as written, but the crash came before its folder's new
        // entry reached the disk: the name still holds the photo as before.
        ASSERT_TRUE(exif.read_jpeg(nameNotOnDisk));
        ASSERT_TRUE(batch.RecordCaption(nameNotOnDisk, static_cast<std::size_t>(exif.sos_position)));
        batch.MarkWritten(nameNotOnDisk, IdentityOfState(StateOf(written).value()));
    }
    // No end record: the batch was cut short.
    const std::string file = journal.PathOf(journal.BatchIds().back());
    ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(ReadBytes(file).size() - 2)), 0);
    for (const auto& path : {writtenThenEdited, recordedThenEdited}) {
        PhotoEdits edits;
        edits.userComment = "by another program";
        Texif_stl other;
        ASSERT_EQ(ApplyPhotoEdits(other, path, edits), EditOutcome::Wrote);
    }
    const auto edited = Contents({writtenThenEdited, recordedThenEdited});

    const UndoResult result = UndoLast();
    std::map<std::string, UndoLine> lineOf;
    for (const auto& line : result.lines)
        lineOf[line.photo] = line;
    ASSERT_EQ(lineOf.size(), 5u);
    EXPECT_EQ(lineOf[written].status, UndoStatus::Done);
    EXPECT_EQ(lineOf[recorded].status, UndoStatus::NothingToDo);
    EXPECT_EQ(lineOf[nameNotOnDisk].status, UndoStatus::NothingToDo) << lineOf[nameNotOnDisk].reason;
    for (const auto& path : {writtenThenEdited, recordedThenEdited}) {
        EXPECT_EQ(lineOf[path].status, UndoStatus::Refused) << path;
        EXPECT_EQ(lineOf[path].reason, kChangedSinceBatch) << path;
    }
    EXPECT_EQ(Contents({written, recorded, nameNotOnDisk}), before);
    EXPECT_EQ(Contents({writtenThenEdited, recordedThenEdited}), edited);
    EXPECT_FALSE(result.AllDone());
}

// Faults of the batch files themselves: a FIFO named like a batch is no
// batch (and hangs nothing), a record too large for the reader is never
// written (nor is the photo), and a batch whose records cannot be read is
// no undo that succeeded.
TEST_F(JournalTest, ABatchFileThatCannotBeReadIsNeverTakenForOne)
{
    const std::string a = Photo("a.jpg", "a");
    std::filesystem::create_directories(journal.folder());
    ASSERT_EQ(mkfifo((journal.folder() + "000000000009.batch").c_str(), 0600), 0);
    WriteCaptions(journal, {a}, "New");
    EXPECT_TRUE(UndoLast().AllDone());

    const std::string huge = photos.file("huge.jpg");
    WriteBytes(huge, {0xFF, 0xD8});
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kLargestPayload + 1)), 0);  // sparse
    const auto batches = journal.BatchIds();
    {
        BatchWriter batch(journal, BatchKind::Caption, "test");
        EXPECT_FALSE(batch.RecordCaption(huge, kLargestPayload + 1));
        EXPECT_NE(batch.error().find("larger than the undo journal records"), std::string::npos) << batch.error();
    }
    EXPECT_EQ(journal.BatchIds(), batches);

    const std::uint64_t id = WriteCaptions(journal, {a}, "Again");
    const auto before = ReadBytes(a);
    // A byte of the photo's record damaged: the batch reads as its header.
    std::vector<std::uint8_t> bytes = ReadBytes(journal.PathOf(id));
    bytes[bytes.size() / 2] ^= 0xFF;
    WriteBytes(journal.PathOf(id), bytes);
    const UndoResult result = UndoBatch(journal, id, true, "test undo");
    EXPECT_FALSE(result.AllDone());
    EXPECT_NE(result.error.find("nothing was restored"), std::string::npos) << result.error;
    EXPECT_EQ(ReadBytes(a), before);
}

TEST_F(JournalTest, APhotoWrittenTwiceInOneBatchGoesBackToWhatItWasBefore)
{
    const std::string a = Photo("a.jpg", "first");
    const auto before = ReadBytes(a);
    BatchWriter batch(journal, BatchKind::Caption, "test");
    Texif_stl exif;
    for (const char* text : {"second", "third"}) {
        PhotoEdits edits;
        edits.imageDescription = text;
        ASSERT_EQ(ApplyPhotoEdits(exif, a, edits, &batch), EditOutcome::Wrote);
    }
    ASSERT_TRUE(batch.Finish());
    EXPECT_TRUE(UndoLast().AllDone());
    EXPECT_EQ(ReadBytes(a), before);
}

TEST_F(JournalTest, RenamesAreUndoneInAnOrderThatNeverReplacesAFile)
{
    struct Case {
        const char* what;
        std::vector<std::string> names;                           // files at the start
        std::vector<std::pair<std::string, std::string>> renames; // made in this order
    };
    const Case cases[] = {
        {"chain", {"a.jpg", "b.jpg"}, {{"b.jpg", "c.jpg"}, {"a.jpg", "b.jpg"}}},
        {"swap through a spare name", {"a.jpg", "b.jpg"}, {{"a.jpg", "t.jpg"}, {"b.jpg", "a.jpg"}, {"t.jpg", "b.jpg"}}},
        {"three-way cycle", {"a.jpg", "b.jpg", "c.jpg"},
         {{"a.jpg", "t.jpg"}, {"c.jpg", "a.jpg"}, {"b.jpg", "c.jpg"}, {"t.jpg", "b.jpg"}}},
        {"renamed twice", {"a.jpg"}, {{"a.jpg", "b.jpg"}, {"b.jpg", "c.jpg"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir folder;
        std::vector<std::string> paths;
        for (const auto& name : c.names) {
            WriteBytes(folder.file(name), std::vector<std::uint8_t>(name.begin(), name.end()));
            paths.push_back(folder.file(name));
        }
        const auto before = Contents(paths);
        std::vector<std::pair<std::string, std::string>> renames;
        for (const auto& [from, to] : c.renames)
            renames.emplace_back(folder.file(from), folder.file(to));
        Rename(journal, renames);
        const auto afterRenames = FolderEntries(folder.path());

        const UndoResult undone = UndoLast();
        EXPECT_TRUE(undone.AllDone());
        EXPECT_EQ(Contents(paths), before);
        EXPECT_EQ(FolderEntries(folder.path()), c.names) << "no spare name is left";

        EXPECT_TRUE(UndoLast().AllDone());
        EXPECT_EQ(FolderEntries(folder.path()), afterRenames);
    }
}

TEST_F(JournalTest, ARenameWhoseOldNameIsTakenFailsAndTheRestGoesBack)
{
    const std::string a = Photo("a.jpg"), b = Photo("b.jpg");
    Rename(journal, {{a, photos.file("x.jpg")}, {b, photos.file("y.jpg")}});
    WriteBytes(a, {1, 2, 3});  // a newcomer under an old name
    const UndoResult result = UndoLast();
    ASSERT_EQ(result.lines.size(), 2u);
    EXPECT_EQ(result.lines[0].status, UndoStatus::Failed);
    EXPECT_EQ(result.lines[1].status, UndoStatus::Done);
    EXPECT_EQ(ReadBytes(a), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(FolderEntries(photos.path()), (std::vector<std::string>{"a.jpg", "b.jpg", "x.jpg"}));
}

TEST_F(JournalTest, PlanningBreaksEveryCycleOnceAndBlocksOnlyWhatAForeignFileHolds)
{
    ScratchDir folder;
    for (const char* name : {"a", "b", "c", "d", "e"})
        WriteBytes(folder.file(name), {1});
    const auto p = [&](const char* name) { return folder.file(name); };
    std::vector<std::size_t> blocked;
    // a and b swap; c waits for d, whose new name e is held by a file that stays.
    const auto steps = PlanRenames({{p("a"), p("b")}, {p("b"), p("a")}, {p("c"), p("d")}, {p("d"), p("e")}}, blocked);
    EXPECT_EQ(blocked, (std::vector<std::size_t>{2, 3})) << "e is a foreign file: d stays, so c stays";
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_FALSE(steps[0].last);
    EXPECT_EQ(steps[1].to, p("a"));
    EXPECT_EQ(steps[2].to, p("b"));
}

TEST_F(JournalTest, TheJournalKeepsTheNewestBatchesWithinItsBound)
{
    struct Case {
        const char* what;
        Limits limits;
        std::size_t kept;
    };
    const std::string a = Photo("a.jpg"), b = Photo("b.jpg");
    const std::size_t batchBytes = [&] {
        ScratchDir probe;
        const Journal one(probe.path());
        WriteCaptions(one, {a, b}, "text x");
        WriteCaptions(one, {a, b}, "text y");
        struct stat info {};
        stat(one.PathOf(one.BatchIds().back()).c_str(), &info);
        return static_cast<std::size_t>(info.st_size);
    }();
    const Case cases[] = {
        {"photos", {5, 1ull << 30}, 2},
        {"bytes", {10000, 3 * batchBytes + 100}, 3},
        {"one batch beyond both is kept", {1, 10}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir folder;
        const Journal bounded(folder.path(), c.limits);
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < 5; ++i)
            ids.push_back(WriteCaptions(bounded, {a, b}, "text " + std::to_string(i)));
        EXPECT_EQ(bounded.BatchIds(), std::vector<std::uint64_t>(ids.end() - static_cast<long>(c.kept), ids.end()));
    }
}

TEST_F(JournalTest, ATornLastRecordEndsTheBatchAndNothingAfterItCounts)
{
    const std::string a = Photo("a.jpg", "a"), b = Photo("b.jpg", "b");
    const auto before = Contents({a, b});
    WriteCaptions(journal, {a, b}, "New");
    const std::string file = journal.PathOf(journal.BatchIds().back());
    // A crash in the middle of the end record.
    ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(ReadBytes(file).size() - 3)), 0);
    const auto info = journal.Info(journal.BatchIds().back());
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->complete);
    ASSERT_EQ(InterruptedBatch(journal), info->id);
    EXPECT_TRUE(UndoLast().AllDone());
    EXPECT_EQ(Contents({a, b}), before);
    EXPECT_FALSE(InterruptedBatch(journal)) << "rolled back once";
}

// Records written by earlier versions must still pass their check: the
// CRC is the standard CRC-32 at every length, eight bytes at a time or not.
TEST(JournalRecords, Crc32IsTheStandardOneAtEveryLength)
{
    const std::string check = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    const auto bitwise = [](const std::uint8_t* bytes, std::size_t size) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < size; ++i) {
            crc ^= bytes[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return ~crc;
    };
    std::vector<std::uint8_t> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 151 + 7);
    for (std::size_t from = 0; from < 8; ++from)
        for (std::size_t size = 0; from + size <= bytes.size(); ++size)
            ASSERT_EQ(Crc32(bytes.data() + from, size), bitwise(bytes.data() + from, size)) << from << " " << size;
}

TEST_F(JournalTest, ABatchThatChangedNothingLeavesNoTrace)
{
    const std::string a = Photo("a.jpg", "same");
    BatchWriter batch(journal, BatchKind::Caption, "test");
    Texif_stl exif;
    PhotoEdits edits;
    edits.imageDescription = "same";
    edits.otherPlaces = false;  // a photo without XMP would get its first packet
    EXPECT_EQ(ApplyPhotoEdits(exif, a, edits, &batch), EditOutcome::Unchanged);
    EXPECT_TRUE(batch.Finish());
    EXPECT_TRUE(journal.BatchIds().empty());
}

}  // namespace
