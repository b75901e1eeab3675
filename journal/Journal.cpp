/*
 * Records undoable batches of caption writes and renames, one append-only file per batch named by
 * a zero-padded id plus ".batch". Each file holds typed records: a header, then caption entries
 * with the photo's head bytes and state before writing, marks of written photos, rename lists,
 * rename marks, and finally an end record with the count of changes. BatchWriter creates the file
 * and holds an exclusive flock on it until Finish. It flushes each caption record to disk before
 * the photo is changed, sharing one fdatasync among threads under mutex_, and appends marks
 * afterwards without flushing. Journal lists and loads batches, tells a cut-short batch (unlocked,
 * with no end record) from one in progress, closes such a batch as rolled back, and prunes old
 * batches past the photo and byte limits. FileState lets an undo judge whether a photo is still
 * the file that was written.
 */
#include "journal/Journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/Titem.h"
#include "exif/Exif_stl.h"
#include "journal/JournalRecords.h"
#include "photohead/segment_walk.h"
#include "util/PosixFile.h"
#include "util/kivUtil.h"

namespace lumitag::journal {

namespace {

constexpr const char* kSuffix = ".batch";
// ApplyRecord rejects a header of any other version, so Load and Info then treat the batch as
// unreadable.
constexpr std::uint32_t kVersion = 1;

// Record types.
constexpr char kHeader = 'H';
constexpr char kCaption = 'P';
constexpr char kWritten = 'W';
constexpr char kRenames = 'M';
constexpr char kRenamed = 'D';
constexpr char kEnd = 'E';
constexpr char kRolledBack = 'X';  // ends a batch cut short, once rolled back

// "/a/./b//c.jpg" as "/a/b/c.jpg": one spelling per photo in the journal.
std::string CleanPath(const std::string& path)
{
    // By bytes: a name that is no UTF-8 must come back as it was.
    if (path.empty() || path.front() != '/')
        return path;
    // The last character of CleanAbsolutePath's result is dropped, except when the result is one
    // character long, so "/" stays "/".
    std::string clean = CleanAbsolutePath(path);
    if (clean.size() > 1)
        clean.pop_back();
    return clean;
}

// Creates the folder and its parents, private to the user.
bool MakeFolders(const std::string& folder)
{
    // Every prefix ending before a '/' is made, and so is the whole folder. at starts at 1 to skip
    // the root. "/a/b" makes "/a" and then "/a/b".
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        // An existing part is fine. The stat below still fails when the last part exists as
        // something other than a directory.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A batch file, opened without waiting (a FIFO named like one must not
// hang the program); anything but a regular file is no batch: -1.
int OpenBatchFile(const std::string& path, int access)
{
    // If open itself fails, -1 comes back with open's own errno. For a non-regular file, errno is
    // set to EINVAL after the close.
    const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Only digits followed by ".batch" are accepted: "000000000042.batch" gives 42, while ".batch" or
// "12a.batch" give nothing.
std::optional<std::uint64_t> IdOfName(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t suffix = std::strlen(kSuffix);
    if (length <= suffix || std::strcmp(name + length - suffix, kSuffix) != 0)
        return std::nullopt;
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < length - suffix; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    return id;
}

FileState StateOfStat(const struct stat& info) { return StateOfIdentity(photohead::identity_of(info)); }

// The field order must match GetState exactly, since records have no field tags.
void PutState(RecordBuilder& out, const FileState& state)
{
    out.PutI64(state.size);
    out.PutI64(state.modifiedSeconds);
    out.PutI64(state.modifiedNanoseconds);
    out.PutU64(state.device);
    out.PutU64(state.inode);
}

bool GetState(RecordParser& in, FileState& state)
{
    return in.GetI64(state.size) && in.GetI64(state.modifiedSeconds) && in.GetI64(state.modifiedNanoseconds) &&
           in.GetU64(state.device) && in.GetU64(state.inode);
}

// The change time goes at the end of a record, where older versions stop
// reading.
void PutChangeTime(RecordBuilder& out, const FileState& state)
{
    out.PutI64(state.changedSeconds);
    out.PutI64(state.changedNanoseconds);
}

// A record without a change time reads as valid. hasChangeTime is then left as it was, and
// Unchanged falls back to the content stamp.
bool GetChangeTime(RecordParser& in, FileState& state)
{
    if (in.AtEnd())
        return true;
    state.hasChangeTime = in.GetI64(state.changedSeconds) && in.GetI64(state.changedNanoseconds);
    return state.hasChangeTime;
}

// Any malformed or unknown record returns false, which ends Load's reading at that record. With
// segments false, the head bytes are skipped, which is enough for counting.
bool ApplyRecord(Batch& batch, char type, RecordParser& in, bool segments)
{
    switch (type) {
    case kHeader: {
        std::uint32_t version = 0;
        std::uint8_t kind = 0;
        if (!in.GetU32(version) || version != kVersion || !in.GetU8(kind) || !in.GetI64(batch.time) ||
            !in.GetU64(batch.undoes) || !in.GetString(batch.origin))
            return false;
        // Any kind byte other than Rename reads as Caption.
        batch.kind = kind == static_cast<std::uint8_t>(BatchKind::Rename) ? BatchKind::Rename : BatchKind::Caption;
        return true;
    }
    case kCaption: {
        CaptionEntry entry;
        if (!in.GetString(entry.path) || !GetState(in, entry.before))
            return false;
        if (segments ? !in.GetBytes(entry.segments) : !in.SkipBytes())
            return false;
        // newSegmentsHash is optional at the end of the record. When absent, it keeps its default.
        if (!GetChangeTime(in, entry.before) || (!in.AtEnd() && !in.GetU64(entry.newSegmentsHash)))
            return false;
        batch.captions.push_back(std::move(entry));
        return true;
    }
    case kWritten: {
        std::uint32_t index = 0;
        FileState after;
        std::uint64_t hash = 0;
        // A written mark pointing past the captions read so far is rejected, so it can never refer
        // to a caption stored later.
        if (!in.GetU32(index) || !GetState(in, after) || !in.GetU64(hash) || !GetChangeTime(in, after) ||
            index >= batch.captions.size())
            return false;
        // A later mark with the same index overwrites the earlier one. Finish relies on this to
        // record a photo's newer state.
        batch.captions[index].written = true;
        batch.captions[index].after = after;
        batch.captions[index].segmentsHashAfter = hash;
        return true;
    }
    case kRenames: {
        std::uint32_t count = 0;
        if (!in.GetU32(count))
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            RenameEntry entry;
            if (!in.GetString(entry.from) || !in.GetString(entry.to) || !GetState(in, entry.state))
                return false;
            batch.renames.push_back(std::move(entry));
        }
        return true;
    }
    case kRenamed: {
        std::uint32_t index = 0;
        if (!in.GetU32(index) || index >= batch.renames.size())
            return false;
        batch.renames[index].done = true;
        return true;
    }
    // The count in the end record is skipped here and read only by Info.
    case kEnd:
        batch.complete = true;
        return in.SkipU32();
    // A rolled-back batch clears every mark, so ChangedCount gives 0 and the batch is never
    // offered for undo.
    case kRolledBack:
        batch.complete = true;
        for (auto& caption : batch.captions)
            caption.written = false;
        for (auto& rename : batch.renames)
            rename.done = false;
        return in.SkipU32();
    default:
        return false;
    }
}

}  // namespace

std::string DefaultJournalFolder()
{
    // XDG_STATE_HOME is used only when it is absolute. Otherwise the base is HOME/.local/state, or
    // /tmp/.local/state when HOME is unset or empty.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : "/tmp") + "/.local/state";
    }
    return kivUtil::WithTrailingSlash(base) + "lumitag/journal/";
}

std::optional<FileState> StateOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return StateOfStat(info);
}

// lstat gives the state of the name itself without following a symbolic link, which is what a
// rename moves.
std::optional<FileState> NameStateOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return StateOfStat(info);
}

// With a stored change time, the inode, the content stamp and the change time must all match, and
// now must carry a change time too. Without one, only the content stamp is compared.
bool FileState::Unchanged(const FileState& now) const
{
    if (!hasChangeTime)
        return SameContentStamp(now);
    return inode == now.inode && SameContentStamp(now) && now.hasChangeTime &&
           changedSeconds == now.changedSeconds && changedNanoseconds == now.changedNanoseconds;
}

FileState StateOfIdentity(const photohead::file_identity& identity)
{
    FileState state;
    state.size = identity.size;
    state.modifiedSeconds = identity.modified.tv_sec;
    state.modifiedNanoseconds = identity.modified.tv_nsec;
    state.device = identity.device;
    state.inode = identity.inode;
    // A state built from an identity always carries its change time.
    state.hasChangeTime = true;
    state.changedSeconds = identity.changed.tv_sec;
    state.changedNanoseconds = identity.changed.tv_nsec;
    return state;
}

photohead::file_identity IdentityOfState(const FileState& state)
{
    photohead::file_identity identity;
    identity.device = state.device;
    identity.inode = state.inode;
    identity.size = state.size;
    identity.modified = {static_cast<time_t>(state.modifiedSeconds), static_cast<long>(state.modifiedNanoseconds)};
    identity.changed = {static_cast<time_t>(state.changedSeconds), static_cast<long>(state.changedNanoseconds)};
    return identity;
}

// The state comes from fstat on the descriptor that is read, so head and state describe the same
// file even if the path is replaced meanwhile.
bool ReadHead(const std::string& path, std::vector<std::uint8_t>& head, FileState& state, std::string& error)
{
    head.clear();
    photohead::fd_guard file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    state = StateOfStat(info);
    return photohead::read_head(file.get(), head, error);
}

std::uint64_t HashOf(const std::vector<std::uint8_t>& bytes)
{
    // This is 64-bit FNV-1a, so an empty input hashes to the offset basis. MarkWritten and Finish
    // treat the value 0 as having no hash.
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// In an unfinished batch, marks may not have reached the disk, so every entry counts as possibly
// changed. With 3 captions (2 written) and 1 finished rename, a complete batch counts 3 and an
// incomplete one counts 4.
std::size_t Batch::ChangedCount() const
{
    if (!complete)
        return captions.size() + renames.size();
    return static_cast<std::size_t>(std::count_if(captions.begin(), captions.end(), [](const auto& c) { return c.written; }) +
                                    std::count_if(renames.begin(), renames.end(), [](const auto& r) { return r.done; }));
}

// ---- Journal --------------------------------------------------------------

Journal::Journal(std::string folder, Limits limits) : folder_(kivUtil::WithTrailingSlash(std::move(folder))), limits_(limits) {}

std::string Journal::PathOf(std::uint64_t id) const
{
    char name[32];
    // Twelve zero-padded digits: id 42 gives "000000000042.batch". BatchIds sorts numerically
    // either way.
    std::snprintf(name, sizeof name, "%012llu", static_cast<unsigned long long>(id));
    return folder_ + name + kSuffix;
}

// Ids come back in ascending order. A missing folder gives an empty list.
std::vector<std::uint64_t> Journal::BatchIds() const
{
    std::vector<std::uint64_t> ids;
    DIR* folder = ::opendir(folder_.c_str());
    if (!folder)
        return ids;
    while (const dirent* entry = ::readdir(folder))
        if (const auto id = IdOfName(entry->d_name))
            ids.push_back(*id);
    ::closedir(folder);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Returns nothing when the file cannot be opened or its first record is not a valid header.
std::optional<Batch> Journal::Load(std::uint64_t id, bool segments) const
{
    Texif_stl::file_handle_auto_close file(OpenBatchFile(PathOf(id), O_RDONLY));
    if (!file)
        return std::nullopt;
    Batch batch;
    batch.id = id;
    RecordReader reader(file.get());
    char type = 0;
    std::vector<std::uint8_t> payload;
    bool first = true;
    // A torn or damaged record ends the batch: what follows was never
    // acted on, since every change waits for its record.
    while (reader.Next(type, payload)) {
        // The header must be the first record and the only one.
        if (first != (type == kHeader))
            break;
        RecordParser in(payload);
        if (!ApplyRecord(batch, type, in, segments))
            break;
        first = false;
    }
    if (first)
        return std::nullopt;
    return batch;
}

// The header gives kind, time, origin and undo target. The count comes from a final end or
// rolled-back record when one is present; otherwise the batch is loaded without head bytes and its
// entries are counted.
std::optional<BatchInfo> Journal::Info(std::uint64_t id) const
{
    Texif_stl::file_handle_auto_close file(OpenBatchFile(PathOf(id), O_RDONLY));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0)
        return std::nullopt;
    char type = 0;
    std::vector<std::uint8_t> payload;
    Batch header;
    RecordReader first(file.get());
    if (!first.Next(type, payload) || type != kHeader)
        return std::nullopt;
    RecordParser in(payload);
    if (!ApplyRecord(header, type, in, false))
        return std::nullopt;
    BatchInfo result{id, header.kind, header.time, header.origin, header.undoes, false, 0};
    // The end record is the last one and holds the count.
    const std::int64_t endSize = static_cast<std::int64_t>(RecordSize(4));
    RecordReader last(file.get(), info.st_size - endSize);
    std::uint32_t changed = 0;
    if (info.st_size >= endSize && last.Next(type, payload) && (type == kEnd || type == kRolledBack) &&
        payload.size() == 4) {
        RecordParser end(payload);
        end.GetU32(changed);
        result.complete = true;
        result.changed = changed;
        return result;
    }
    const auto batch = Load(id, false);
    result.changed = batch ? batch->ChangedCount() : 0;
    return result;
}

// Fails when the file cannot be opened or another process holds its lock, that is, when the batch
// is still in progress.
bool Journal::CloseCutShort(std::uint64_t id) const
{
    Texif_stl::file_handle_auto_close file(OpenBatchFile(PathOf(id), O_RDWR));
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Past the last whole record, a torn one is cut off first.
    RecordReader reader(file.get());
    char type = 0;
    std::vector<std::uint8_t> payload;
    while (reader.Next(type, payload)) {
    }
    RecordBuilder end;
    // A count of 0 goes with the rolled-back record, matching ApplyRecord clearing every mark.
    end.PutU32(0);
    return ::ftruncate(file.get(), static_cast<off_t>(reader.offset())) == 0 &&
           ::lseek(file.get(), 0, SEEK_END) >= 0 && WriteRecord(file.get(), kRolledBack, end.bytes()) &&
           ::fdatasync(file.get()) == 0;
}

bool Journal::InProgress(std::uint64_t id) const
{
    Texif_stl::file_handle_auto_close file(OpenBatchFile(PathOf(id), O_RDONLY));
    if (!file)
        return false;
    // True only when a shared lock is refused because of a conflicting lock. A missing or unlocked
    // file gives false.
    return ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

Journal::LastOfEachKind Journal::LastBatchOfEachKind() const
{
    LastOfEachKind last;
    const auto ids = BatchIds();
    // Batches are searched newest first, skipping unreadable ones and those with no changes, and
    // the search stops once both kinds are found.
    for (auto it = ids.rbegin(); it != ids.rend() && !(last.caption && last.rename); ++it) {
        const auto info = Info(*it);
        if (!info || info->changed == 0)
            continue;
        auto& found = info->kind == BatchKind::Caption ? last.caption : last.rename;
        if (!found)
            found = *it;
    }
    return last;
}

std::optional<std::uint64_t> Journal::LastBatch(std::optional<BatchKind> kind) const
{
    const auto ids = BatchIds();
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        const auto info = Info(*it);
        if (info && info->changed > 0 && (!kind || info->kind == *kind))
            return *it;
    }
    return std::nullopt;
}

// Walks batches from newest to oldest, summing changed photos and file bytes. The newest is always
// kept. The first older batch that would push either sum past its limit is deleted together with
// every older one, except those in progress. With a limit of 100 photos and batches of 60, 30 and
// 20, the third and all older ones go.
void Journal::Prune() const
{
    const auto ids = BatchIds();
    std::size_t photos = 0;
    std::uint64_t bytes = 0;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        const std::string path = PathOf(*it);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            continue;
        const auto batchInfo = Info(*it);
        const std::size_t count = batchInfo ? batchInfo->changed : 0;
        const bool newest = it == ids.rbegin();
        if (!newest && (photos + count > limits_.photos || bytes + static_cast<std::uint64_t>(info.st_size) > limits_.bytes)) {
            // Older batches go as well: an undo only ever reaches the newest.
            for (auto old = it; old != ids.rend(); ++old)
                if (!InProgress(*old))
                    ::unlink(PathOf(*old).c_str());
            return;
        }
        photos += count;
        bytes += static_cast<std::uint64_t>(info.st_size);
    }
}

// ---- BatchWriter ----------------------------------------------------------

BatchWriter::BatchWriter(const Journal& journal, BatchKind kind, std::string origin, std::uint64_t undoes)
    : journal_(journal), kind_(kind), origin_(std::move(origin)), undoes_(undoes)
{
}

BatchWriter::~BatchWriter()
{
    // A writer that was never finished closes its batch here with the default pruning.
    if (!finished_)
        Finish();
}

std::string BatchWriter::error() const
{
    const std::lock_guard lock(mutex_);
    return error_;
}

std::string BatchWriter::ErrorOf(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    const auto found = refusals_.find(path);
    return found == refusals_.end() ? std::string() : found->second;
}

// The caller must hold mutex_. error_ holds the latest refusal, and refusals_ keeps one per path.
void BatchWriter::Refuse(const std::string& path, std::string reason)
{
    error_ = reason;
    refusals_[path] = std::move(reason);
}

// The caller must hold mutex_. The new id follows the newest existing batch, and O_EXCL skips up
// to 100 ids already taken by other writers.
bool BatchWriter::Open()
{
    if (fd_ >= 0)
        return true;
    if (!MakeFolders(journal_.folder())) {
        error_ = "the journal folder " + journal_.folder() + " cannot be made: " + std::strerror(errno);
        return false;
    }
    const auto ids = journal_.BatchIds();
    // With batches 3 and 7 on disk, the new batch tries 8 first.
    std::uint64_t id = ids.empty() ? 1 : ids.back() + 1;
    for (int attempt = 0; attempt < 100; ++attempt, ++id) {
        const int fd = ::open(journal_.PathOf(id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            break;
        // Held until the batch ends: a batch whose file is not locked and
        // has no end record was cut short.
        ::flock(fd, LOCK_EX);
        fd_ = fd;
        id_ = id;
        RecordBuilder header;
        header.PutU32(kVersion);
        header.PutU8(static_cast<std::uint8_t>(kind_));
        header.PutI64(static_cast<std::int64_t>(std::time(nullptr)));
        header.PutU64(undoes_);
        header.PutString(origin_);
        if (!WriteRecord(fd_, kHeader, header.bytes())) {
            error_ = std::string("the journal file cannot be written: ") + std::strerror(errno);
            return false;
        }
        appended_ += RecordSize(header.bytes().size());
        // The new name must be on disk too before anything relies on it.
        Texif_stl::file_handle_auto_close folder(::open(journal_.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder)
            ::fsync(folder.get());
        return true;
    }
    error_ = "the journal file cannot be made in " + journal_.folder() + ": " + std::strerror(errno);
    return false;
}

bool BatchWriter::Append(char type, const std::vector<std::uint8_t>& payload, bool flush,
                         std::unique_lock<std::mutex>& lock)
{
    // After a failed flush, every further append fails with the same message.
    if (!flushError_.empty()) {
        error_ = flushError_;
        return false;
    }
    if (!WriteRecord(fd_, type, payload)) {
        error_ = std::string("the journal file cannot be written: ") + std::strerror(errno);
        return false;
    }
    appended_ += RecordSize(payload.size());
    return !flush || WaitOnDisk(appended_, lock);
}

// Group commit: the first writer to need a flush runs it for every record
// appended so far, with the lock let go; writers arriving meanwhile append
// theirs and wait for the next one, which then covers them all.
bool BatchWriter::WaitOnDisk(std::uint64_t end, std::unique_lock<std::mutex>& lock)
{
    // Each waiter loops until a flush has covered its end offset or any flush has failed.
    while (onDisk_ < end && flushError_.empty()) {
        if (flushing_) {
            flushed_.wait(lock);
            continue;
        }
        flushing_ = true;
        // covered is taken before unlocking, so records appended during the fdatasync are not
        // counted as on disk, even if the flush wrote them too.
        const std::uint64_t covered = appended_;
        const int fd = fd_;
        lock.unlock();
        const bool flushed = ::fdatasync(fd) == 0;
        // errno is saved at once, before relocking can disturb it.
        const int error = errno;
        lock.lock();
        flushing_ = false;
        if (flushed)
            onDisk_ = std::max(onDisk_, covered);
        else  // what the failed flush covered is lost to the journal: nothing counts since
            flushError_ = std::string("the journal file cannot be written: ") + std::strerror(error);
        flushed_.notify_all();
    }
    if (!flushError_.empty()) {
        error_ = flushError_;
        return false;
    }
    return true;
}

// Reads the first segmentsSize bytes, which is the head before the image data, and takes the state
// from the same descriptor. On failure the path is refused with the errno text.
bool BatchWriter::RecordCaption(const std::string& path, std::size_t segmentsSize, std::uint64_t newSegmentsHash)
{
    Texif_stl::file_handle_auto_close file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    std::vector<std::uint8_t> segments(segmentsSize);
    if (!file || ::fstat(file.get(), &info) != 0 ||
        !kivUtil::posix::ReadAllAt(file.get(), segments.data(), segments.size(), 0)) {
        const std::string reason = path + ": " + std::strerror(errno);
        const std::lock_guard lock(mutex_);
        Refuse(path, reason);
        return false;
    }
    return RecordCaption(path, StateOfStat(info), segments, newSegmentsHash);
}

bool BatchWriter::RecordCaption(const std::string& path, const FileState& before, const std::vector<std::uint8_t>& segments,
                                std::uint64_t newSegmentsHash)
{
    RecordBuilder record;
    // The record holds the cleaned path, the state before writing, the old head, the change time
    // and the expected new hash, with 0 meaning unknown.
    record.PutString(CleanPath(path));
    PutState(record, before);
    record.PutBytes(segments);
    PutChangeTime(record, before);
    record.PutU64(newSegmentsHash);
    std::unique_lock lock(mutex_);
    error_.clear();
    // A fresh attempt clears this path's earlier refusal.
    refusals_.erase(path);
    // A record the reader would refuse is never written: the photo is not
    // written either.
    if (RecordSize(segments.size() + path.size() + 256) > RecordSize(kLargestPayload)) {
        Refuse(path, path + ": its metadata (" + std::to_string(segments.size()) +
                         " bytes before the image data) is larger than the undo journal records (" +
                         std::to_string(kLargestPayload / (1024 * 1024)) + " MiB)");
        return false;
    }
    if (!Open() || !Append(kCaption, record.bytes(), false, lock)) {
        Refuse(path, error_);
        return false;
    }
    // Indexed as the file holds it, whether or not the flush succeeds.
    newestCaption_[path] = captionPaths_.size();
    captionPaths_.push_back(path);
    written_.push_back(false);
    writtenStates_.emplace_back();
    writtenHashes_.push_back(0);
    newHashes_.push_back(newSegmentsHash);
    // The photo may be changed only after its caption record is on disk.
    if (!WaitOnDisk(appended_, lock)) {
        Refuse(path, error_);
        return false;
    }
    return true;
}

namespace {

// The photo's state and head hash, when the photo is still the file
// `expected` (any one when none is given).
std::optional<std::pair<FileState, std::uint64_t>> WrittenStateOf(const std::string& path,
                                                                  const std::optional<FileState>& expected)
{
    std::vector<std::uint8_t> head;
    FileState state;
    std::string ignored;
    // Any read error, or a file no longer matching expected, gives nothing.
    if (!ReadHead(path, head, state, ignored) || (expected && !expected->Unchanged(state)))
        return std::nullopt;
    return std::make_pair(state, HashOf(head));
}

}  // namespace

// Ignored for a path with no caption or once the batch is closed. changed_ counts each caption
// once, however often it is marked.
void BatchWriter::MarkWritten(const std::string& path, const photohead::file_identity& written)
{
    const FileState state = StateOfIdentity(written);
    std::unique_lock lock(mutex_);
    // The newest entry of that path: a photo may be written twice in a batch.
    const auto entry = newestCaption_.find(path);
    if (entry == newestCaption_.end() || fd_ < 0)
        return;
    const std::size_t i = entry->second;
    // The segments the write put, known before it; otherwise read back
    // while the file is still what was written (a file changed already is
    // recorded with no hash, which no photo has).
    std::uint64_t hash = newHashes_[i];
    if (hash == 0) {
        // The lock is released while the photo is read, and fd_ is checked again because Finish
        // may have closed the batch meanwhile.
        lock.unlock();
        const auto found = WrittenStateOf(path, state);
        hash = found ? found->second : 0;
        lock.lock();
        if (fd_ < 0)
            return;
    }
    if (!written_[i])
        ++changed_;
    written_[i] = true;
    writtenStates_[i] = state;
    writtenHashes_[i] = hash;
    RecordBuilder record;
    record.PutU32(static_cast<std::uint32_t>(i));
    PutState(record, state);
    record.PutU64(hash);
    PutChangeTime(record, state);
    // Not flushed: Finish flushes, and a killed process's writes still
    // reach the file.
    WriteRecord(fd_, kWritten, record.bytes());
    // appended_ still advances, so a later flush covers this record.
    appended_ += RecordSize(record.bytes().size());
}

void BatchWriter::MarkWritten(const std::string& path)
{
    // The photo's current state stands in for the written identity. A missing file is not marked.
    if (const auto now = StateOf(path))
        MarkWritten(path, IdentityOfState(*now));
}

bool BatchWriter::RecordRenames(const std::vector<std::pair<std::string, std::string>>& renames)
{
    RecordBuilder record;
    record.PutU32(static_cast<std::uint32_t>(renames.size()));
    for (const auto& [from, to] : renames) {
        record.PutString(CleanPath(from));
        record.PutString(CleanPath(to));
        // A source that cannot be stat'ed is stored as a default FileState.
        PutState(record, NameStateOf(from).value_or(FileState{}));
    }
    std::unique_lock lock(mutex_);
    error_.clear();
    if (!Open() || !Append(kRenames, record.bytes(), true, lock))
        return false;
    // Indices continue across calls: after a first list of 3 renames and a second of 2,
    // MarkRenamed(1) writes index 4.
    renameBase_ += renameCount_;
    renameCount_ = renames.size();
    return true;
}

void BatchWriter::MarkRenamed(std::size_t index)
{
    std::unique_lock lock(mutex_);
    // An index outside the latest list is ignored.
    if (fd_ < 0 || index >= renameCount_)
        return;
    RecordBuilder record;
    record.PutU32(static_cast<std::uint32_t>(renameBase_ + index));
    // Not flushed: it only confirms what the file system shows, and a
    // killed process's writes still reach the file.
    Append(kRenamed, record.bytes(), false, lock);
    ++changed_;
}

bool BatchWriter::Finish(Pruning pruning)
{
    std::unique_lock lock(mutex_);
    // finished_ is set first so the destructor does not finish a second time.
    finished_ = true;
    if (fd_ < 0)
        return true;
    // The guard owns the descriptor. Closing it releases the flock, marking the batch as no longer
    // in progress.
    Texif_stl::file_handle_auto_close file(fd_);
    fd_ = -1;
    if (changed_ == 0) {
        // Nothing changed: no batch to undo.
        ::unlink(journal_.PathOf(id_).c_str());
        return true;
    }
    // File dates set after a write change only the photo's times: its state
    // now, with the head as written, is what a later undo compares with.
    for (std::size_t i = 0; i < captionPaths_.size(); ++i) {
        if (!written_[i])
            continue;
        const auto now = StateOf(captionPaths_[i]);
        const FileState& written = writtenStates_[i];
        if (!now || written.Unchanged(*now) || now->inode != written.inode || now->size != written.size)
            continue;
        const auto found = WrittenStateOf(captionPaths_[i], std::nullopt);
        if (!found || found->second != writtenHashes_[i] || writtenHashes_[i] == 0)
            continue;
        RecordBuilder record;
        record.PutU32(static_cast<std::uint32_t>(i));
        PutState(record, found->first);
        record.PutU64(found->second);
        PutChangeTime(record, found->first);
        if (!WriteRecord(file.get(), kWritten, record.bytes()))
            break;
    }
    RecordBuilder end;
    end.PutU32(static_cast<std::uint32_t>(changed_));
    // The end record carries the change count, and this fdatasync also covers the unflushed marks.
    const bool ended = WriteRecord(file.get(), kEnd, end.bytes()) && ::fdatasync(file.get()) == 0;
    if (!ended)
        error_ = std::string("the journal file cannot be written: ") + std::strerror(errno);
    file.reset();
    // Prune runs after the lock is released, since it opens and lists batch files itself.
    lock.unlock();
    if (pruning == Pruning::Now)
        journal_.Prune();
    return ended;
}

bool BatchWriter::BeforeWrite(const Texif_stl& document, const std::vector<std::uint8_t>& newHead)
{
    // The old head runs up to the start of the image data. An empty new head gives hash 0, so
    // MarkWritten reads the photo back instead.
    return RecordCaption(document.file_name, static_cast<std::size_t>(document.sos_position),
                         newHead.empty() ? 0 : HashOf(newHead));
}

// last_write.written is the identity that write_jpeg recorded for the replaced file.
void BatchWriter::Written(const Texif_stl& document) { MarkWritten(document.file_name, document.last_write.written); }

int BatchWriter::BeforeRenames(const std::vector<std::pair<std::string, std::string>>& renames)
{
    // Returns 0 on success, otherwise errno, or EIO when errno is 0.
    return RecordRenames(renames) ? 0 : (errno != 0 ? errno : EIO);
}

void BatchWriter::Renamed(std::size_t index) { MarkRenamed(index); }

}  // namespace lumitag::journal
