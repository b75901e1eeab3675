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
#include "util/PosixFile.h"
#include "util/kivUtil.h"

namespace lumitag::journal {

namespace {

constexpr const char* kSuffix = ".batch";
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
    std::string clean = CleanAbsolutePath(path);
    if (clean.size() > 1)
        clean.pop_back();
    return clean;
}

// Creates the folder and its parents, private to the user.
bool MakeFolders(const std::string& folder)
{
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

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

FileState StateOfStat(const struct stat& info)
{
    FileState state;
    state.size = info.st_size;
    state.modifiedSeconds = info.st_mtim.tv_sec;
    state.modifiedNanoseconds = info.st_mtim.tv_nsec;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    return state;
}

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

bool ApplyRecord(Batch& batch, char type, RecordParser& in, bool segments)
{
    switch (type) {
    case kHeader: {
        std::uint32_t version = 0;
        std::uint8_t kind = 0;
        if (!in.GetU32(version) || version != kVersion || !in.GetU8(kind) || !in.GetI64(batch.time) ||
            !in.GetU64(batch.undoes) || !in.GetString(batch.origin))
            return false;
        batch.kind = kind == static_cast<std::uint8_t>(BatchKind::Rename) ? BatchKind::Rename : BatchKind::Caption;
        return true;
    }
    case kCaption: {
        CaptionEntry entry;
        if (!in.GetString(entry.path) || !GetState(in, entry.before))
            return false;
        if (segments ? !in.GetBytes(entry.segments) : !in.SkipBytes())
            return false;
        batch.captions.push_back(std::move(entry));
        return true;
    }
    case kWritten: {
        std::uint32_t index = 0;
        FileState after;
        std::uint64_t hash = 0;
        if (!in.GetU32(index) || !GetState(in, after) || !in.GetU64(hash) || index >= batch.captions.size())
            return false;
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
    case kEnd:
        batch.complete = true;
        return in.SkipU32();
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

std::optional<FileState> NameStateOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return StateOfStat(info);
}

bool ReadSegmentBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    Texif_stl::file_handle_auto_close file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    // SOI, then marker and length pairs up to SOS or EOI.
    std::int64_t position = 2;
    std::uint8_t pair[4];
    if (info.st_size < 2 || !kivUtil::posix::ReadAllAt(file.get(), pair, 2, 0) || pair[0] != 0xFF || pair[1] != 0xD8) {
        error = "not a JPEG file";
        return false;
    }
    for (;;) {
        if (position + 2 > info.st_size || !kivUtil::posix::ReadAllAt(file.get(), pair, 2, position)) {
            error = "the JPEG file ends before its image data";
            return false;
        }
        const unsigned code = (pair[0] << 8) | pair[1];
        if (code == Texif_stl::marker_sos || code == Texif_stl::marker_eoi)
            break;
        if (position + 4 > info.st_size || !kivUtil::posix::ReadAllAt(file.get(), pair + 2, 2, position + 2)) {
            error = "the JPEG file ends before its image data";
            return false;
        }
        // The engine's arithmetic: a length below 2 wraps round.
        const std::uint16_t size = static_cast<std::uint16_t>(((pair[2] << 8) | pair[3]) - 2);
        position += 4 + size;
    }
    bytes.resize(static_cast<std::size_t>(position));
    if (!kivUtil::posix::ReadAllAt(file.get(), bytes.data(), bytes.size(), 0)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::uint64_t HashOf(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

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
    std::snprintf(name, sizeof name, "%012llu", static_cast<unsigned long long>(id));
    return folder_ + name + kSuffix;
}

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

std::optional<Batch> Journal::Load(std::uint64_t id, bool segments) const
{
    Texif_stl::file_handle_auto_close file(::open(PathOf(id).c_str(), O_RDONLY | O_CLOEXEC));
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

std::optional<BatchInfo> Journal::Info(std::uint64_t id) const
{
    Texif_stl::file_handle_auto_close file(::open(PathOf(id).c_str(), O_RDONLY | O_CLOEXEC));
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

bool Journal::CloseCutShort(std::uint64_t id) const
{
    Texif_stl::file_handle_auto_close file(::open(PathOf(id).c_str(), O_RDWR | O_CLOEXEC));
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Past the last whole record, a torn one is cut off first.
    RecordReader reader(file.get());
    char type = 0;
    std::vector<std::uint8_t> payload;
    while (reader.Next(type, payload)) {
    }
    RecordBuilder end;
    end.PutU32(0);
    return ::ftruncate(file.get(), static_cast<off_t>(reader.offset())) == 0 &&
           ::lseek(file.get(), 0, SEEK_END) >= 0 && WriteRecord(file.get(), kRolledBack, end.bytes()) &&
           ::fdatasync(file.get()) == 0;
}

bool Journal::InProgress(std::uint64_t id) const
{
    Texif_stl::file_handle_auto_close file(::open(PathOf(id).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return false;
    return ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

Journal::LastOfEachKind Journal::LastBatchOfEachKind() const
{
    LastOfEachKind last;
    const auto ids = BatchIds();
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
    if (!finished_)
        Finish();
}

bool BatchWriter::Open()
{
    if (fd_ >= 0)
        return true;
    if (!MakeFolders(journal_.folder())) {
        error_ = "the journal folder " + journal_.folder() + " cannot be made: " + std::strerror(errno);
        return false;
    }
    const auto ids = journal_.BatchIds();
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
        if (Append(kHeader, header.bytes(), false)) {
            // The new name must be on disk too before anything relies on it.
            Texif_stl::file_handle_auto_close folder(::open(journal_.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (folder)
                ::fsync(folder.get());
            return true;
        }
        return false;
    }
    error_ = "the journal file cannot be made in " + journal_.folder() + ": " + std::strerror(errno);
    return false;
}

bool BatchWriter::Append(char type, const std::vector<std::uint8_t>& payload, bool flush)
{
    if (!WriteRecord(fd_, type, payload) || (flush && ::fdatasync(fd_) != 0)) {
        error_ = std::string("the journal file cannot be written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool BatchWriter::RecordCaption(const std::string& path, std::size_t segmentsSize)
{
    error_.clear();
    const auto before = StateOf(path);
    if (!before) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> segments(segmentsSize);
    Texif_stl::file_handle_auto_close file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file || !kivUtil::posix::ReadAllAt(file.get(), segments.data(), segments.size(), 0)) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    if (!Open())
        return false;
    RecordBuilder record;
    record.PutString(CleanPath(path));
    PutState(record, *before);
    record.PutBytes(segments);
    if (!Append(kCaption, record.bytes(), true))
        return false;
    captionPaths_.push_back(path);
    written_.push_back(false);
    return true;
}

void BatchWriter::MarkWritten(const std::string& path)
{
    // The newest entry of that path: a photo may be written twice in a batch.
    for (std::size_t i = captionPaths_.size(); i-- > 0;) {
        if (captionPaths_[i] == path) {
            if (!written_[i])
                ++changed_;
            written_[i] = true;
            return;
        }
    }
}

bool BatchWriter::RecordRenames(const std::vector<std::pair<std::string, std::string>>& renames)
{
    error_.clear();
    RecordBuilder record;
    record.PutU32(static_cast<std::uint32_t>(renames.size()));
    for (const auto& [from, to] : renames) {
        record.PutString(CleanPath(from));
        record.PutString(CleanPath(to));
        PutState(record, NameStateOf(from).value_or(FileState{}));
    }
    if (!Open() || !Append(kRenames, record.bytes(), true))
        return false;
    renameBase_ += renameCount_;
    renameCount_ = renames.size();
    return true;
}

void BatchWriter::MarkRenamed(std::size_t index)
{
    if (fd_ < 0 || index >= renameCount_)
        return;
    RecordBuilder record;
    record.PutU32(static_cast<std::uint32_t>(renameBase_ + index));
    // Not flushed: it only confirms what the file system shows, and a
    // killed process's writes still reach the file.
    Append(kRenamed, record.bytes(), false);
    ++changed_;
}

bool BatchWriter::Finish(Pruning pruning)
{
    finished_ = true;
    if (fd_ < 0)
        return true;
    Texif_stl::file_handle_auto_close file(fd_);
    fd_ = -1;
    if (changed_ == 0) {
        // Nothing changed: no batch to undo.
        ::unlink(journal_.PathOf(id_).c_str());
        return true;
    }
    // The states the photos have now, file dates included, are what a later
    // undo compares with.
    for (std::size_t i = 0; i < captionPaths_.size(); ++i) {
        if (!written_[i])
            continue;
        std::vector<std::uint8_t> segments;
        std::string ignored;
        const auto after = StateOf(captionPaths_[i]);
        RecordBuilder record;
        record.PutU32(static_cast<std::uint32_t>(i));
        PutState(record, after.value_or(FileState{}));
        record.PutU64(after && ReadSegmentBytes(captionPaths_[i], segments, ignored) ? HashOf(segments) : 0);
        if (!WriteRecord(file.get(), kWritten, record.bytes()))
            break;
    }
    RecordBuilder end;
    end.PutU32(static_cast<std::uint32_t>(changed_));
    const bool ended = WriteRecord(file.get(), kEnd, end.bytes()) && ::fdatasync(file.get()) == 0;
    if (!ended)
        error_ = std::string("the journal file cannot be written: ") + std::strerror(errno);
    file.reset();
    if (pruning == Pruning::Now)
        journal_.Prune();
    return ended;
}

bool BatchWriter::BeforeWrite(const Texif_stl& document)
{
    return RecordCaption(document.file_name, static_cast<std::size_t>(document.sos_position));
}

void BatchWriter::Written(const Texif_stl& document) { MarkWritten(document.file_name); }

int BatchWriter::BeforeRenames(const std::vector<std::pair<std::string, std::string>>& renames)
{
    return RecordRenames(renames) ? 0 : (errno != 0 ? errno : EIO);
}

void BatchWriter::Renamed(std::size_t index) { MarkRenamed(index); }

}  // namespace lumitag::journal
