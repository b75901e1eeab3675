// The undo journal: before Lumitag rewrites or renames photos it records
// what it is about to do, one file per batch, written ahead and flushed.
// A batch is one validation in the window, one rename apply, one command of
// lumitag-cli that changes files. For a caption write it keeps the photo's
// segments before the image data as they were on disk (EXIF, XMP, IPTC and
// any other), for a rename the old and the new name.
//
// No window (Qt Core only): the command line, the window and the tests use
// it alike.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue/PhotoEdit.h"
#include "photohead/head_replace.h"
#include "rename/RenameBatch.h"

namespace lumitag::journal {

// $XDG_STATE_HOME/lumitag/journal/, or ~/.local/state/lumitag/journal/
// when XDG_STATE_HOME is unset or not an absolute path. Ends with "/".
std::string DefaultJournalFolder();

// What the file system says about a photo.
struct FileState {
    std::int64_t size = -1;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The change time, which any write sets; batch files before it was
    // recorded have none.
    bool hasChangeTime = false;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    // Size and modification time: what "changed since the batch" compares.
    bool SameContentStamp(const FileState& other) const
    {
        return size == other.size && modifiedSeconds == other.modifiedSeconds &&
               modifiedNanoseconds == other.modifiedNanoseconds;
    }
    bool SameFile(const FileState& other) const { return device == other.device && inode == other.inode; }
    // The same inode with the same content stamp and change time: nothing
    // has written to it since (the device number may differ after a
    // remount). Without a recorded change time, SameContentStamp.
    bool Unchanged(const FileState& now) const;
};

FileState StateOfIdentity(const photohead::file_identity& identity);
photohead::file_identity IdentityOfState(const FileState& state);

// stat() of the path (links followed); nullopt when it is missing.
std::optional<FileState> StateOf(const std::string& path);
// lstat(): the name itself.
std::optional<FileState> NameStateOf(const std::string& path);

// The bytes of a JPEG file before its image data (SOI and every segment up
// to the SOS or EOI marker) and the file's state, read from one open file.
// False with a reason when the file is no JPEG or cannot be read.
bool ReadHead(const std::string& path, std::vector<std::uint8_t>& head, FileState& state, std::string& error);

std::uint64_t HashOf(const std::vector<std::uint8_t>& bytes);

enum class BatchKind : std::uint8_t { Caption = 1, Rename = 2 };

struct CaptionEntry {
    std::string path;
    FileState before;
    std::vector<std::uint8_t> segments;  // the file's bytes before the image data
    bool written = false;
    FileState after;                     // when written: as written, or at the end of the batch
    std::uint64_t segmentsHashAfter = 0;
    std::uint64_t newSegmentsHash = 0;   // of the segments the write was about to put; 0: unknown
};

struct RenameEntry {
    std::string from;  // full paths
    std::string to;
    FileState state;   // of the file, taken just before the rename
    bool done = false;
};

struct Batch {
    std::uint64_t id = 0;
    BatchKind kind = BatchKind::Caption;
    std::int64_t time = 0;     // seconds since the epoch, at its start
    std::string origin;        // what made it, e.g. "lumitag-cli set"
    std::uint64_t undoes = 0;  // the batch this one undid; 0 for none
    bool complete = false;     // ended normally (else interrupted or running)
    std::vector<CaptionEntry> captions;
    std::vector<RenameEntry> renames;  // in the order they were made

    // Photos written or renamed (recorded ones for an interrupted batch).
    std::size_t ChangedCount() const;
};

// A batch's header and size, read without its entries when it is complete.
struct BatchInfo {
    std::uint64_t id = 0;
    BatchKind kind = BatchKind::Caption;
    std::int64_t time = 0;
    std::string origin;
    std::uint64_t undoes = 0;
    bool complete = false;
    std::size_t changed = 0;  // Batch::ChangedCount
};

// The journal keeps the newest batches that together hold at most this many
// photos and bytes; the newest batch is always kept.
struct Limits {
    std::size_t photos = 10000;
    std::uint64_t bytes = 200ull * 1024 * 1024;
};

class Journal {
public:
    explicit Journal(std::string folder = DefaultJournalFolder(), Limits limits = {});

    const std::string& folder() const { return folder_; }

    // The ids of the stored batches, oldest first.
    std::vector<std::uint64_t> BatchIds() const;
    // A stored batch; a record torn by a crash ends it. With segments false
    // the caption entries come without their bytes.
    std::optional<Batch> Load(std::uint64_t id, bool segments = true) const;
    std::optional<BatchInfo> Info(std::uint64_t id) const;
    // True while the process writing the batch is running.
    bool InProgress(std::uint64_t id) const;
    // Ends a batch that was cut short once it has been rolled back: it then
    // counts as a finished batch that changed nothing.
    bool CloseCutShort(std::uint64_t id) const;
    // The newest batch that changed something, or the newest of a kind.
    std::optional<std::uint64_t> LastBatch(std::optional<BatchKind> kind = std::nullopt) const;
    // The newest caption batch and the newest rename batch that changed
    // something, in one walk that ends once both are found.
    struct LastOfEachKind {
        std::optional<std::uint64_t> caption;
        std::optional<std::uint64_t> rename;
    };
    LastOfEachKind LastBatchOfEachKind() const;

    // Drops the oldest batches beyond the limits.
    void Prune() const;

    std::string PathOf(std::uint64_t id) const;

private:
    std::string folder_;
    Limits limits_;
};

// One batch being written. Its file is created by the first record and
// locked until Finish; a batch that changed nothing leaves no file.
//
// Photos may be written on several threads at once into one batch: the
// caption records and their observer calls may come from any thread. A
// record that must be on disk before its photo is touched waits for a
// flush that covers it; records appended while one flush runs share the
// next one, so that writers on many threads flush once for several photos.
class BatchWriter : public PhotoWriteObserver, public RenameObserver {
public:
    BatchWriter(const Journal& journal, BatchKind kind, std::string origin, std::uint64_t undoes = 0);
    ~BatchWriter() override;
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;

    // Why the last record could not be written ("" when all went well).
    std::string error() const;
    // Why the caption record of that photo could not be written ("" when
    // it was): the reason of one photo among several written at once.
    std::string ErrorOf(const std::string& path) const;
    // 0 until the first record.
    std::uint64_t id() const { return id_; }

    // Before a caption write: the photo's segments as they are on disk,
    // flushed before it returns, and the hash of those the write is about
    // to put (0 when unknown), by which a roll back knows a write whose
    // record of being done was cut off.
    bool RecordCaption(const std::string& path, std::size_t segmentsSize, std::uint64_t newSegmentsHash = 0);
    // The same, with the head and state the caller read.
    bool RecordCaption(const std::string& path, const FileState& before, const std::vector<std::uint8_t>& segments,
                       std::uint64_t newSegmentsHash = 0);
    // After a caption write: the photo as written (what a later undo must
    // find to restore it), recorded at once. Without the written state, the
    // file's state now.
    void MarkWritten(const std::string& path, const photohead::file_identity& written);
    void MarkWritten(const std::string& path);
    // Before renames: all of them, flushed before it returns.
    bool RecordRenames(const std::vector<std::pair<std::string, std::string>>& renames);
    void MarkRenamed(std::size_t index);  // index into the last RecordRenames list

    // Records the written photos' states as they are now (file dates set
    // after the write) where only their times changed, and closes the
    // batch; then the journal is pruned, unless the caller prunes it later
    // (a walk over every stored batch). False when that record failed.
    enum class Pruning { Now, Later };
    bool Finish(Pruning pruning = Pruning::Now);

    // Observers of the write and rename paths.
    bool BeforeWrite(const Texif_stl& document, const std::vector<std::uint8_t>& newHead) override;
    void Written(const Texif_stl& document) override;
    int BeforeRenames(const std::vector<std::pair<std::string, std::string>>& renames) override;
    void Renamed(std::size_t index) override;

private:
    bool Open();
    // Writes a record (the lock held); with flush, waits until it is on
    // disk, letting the lock go meanwhile.
    bool Append(char type, const std::vector<std::uint8_t>& payload, bool flush, std::unique_lock<std::mutex>& lock);
    bool WaitOnDisk(std::uint64_t end, std::unique_lock<std::mutex>& lock);
    void Refuse(const std::string& path, std::string reason);

    mutable std::mutex mutex_;
    std::condition_variable flushed_;
    std::uint64_t appended_ = 0;  // bytes of records written to the file
    std::uint64_t onDisk_ = 0;    // of them, those a flush covered
    bool flushing_ = false;       // a thread runs fdatasync with the lock let go
    std::string flushError_;      // set when a flush failed: no record counts since
    std::unordered_map<std::string, std::string> refusals_;  // by path
    std::unordered_map<std::string, std::size_t> newestCaption_;  // caption index by path

    const Journal& journal_;
    BatchKind kind_;
    std::string origin_;
    std::uint64_t undoes_;
    std::uint64_t id_ = 0;
    int fd_ = -1;
    bool finished_ = false;
    std::string error_;
    std::vector<std::string> captionPaths_;  // by caption index
    std::vector<bool> written_;
    std::vector<FileState> writtenStates_;  // by caption index, as last recorded
    std::vector<std::uint64_t> writtenHashes_;
    std::vector<std::uint64_t> newHashes_;  // by caption index: of the segments about to be written, 0 unknown
    std::size_t renameBase_ = 0;  // index of the last RecordRenames list's first entry
    std::size_t renameCount_ = 0;
    std::size_t changed_ = 0;
};

}  // namespace lumitag::journal
