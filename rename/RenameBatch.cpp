#include "rename/RenameBatch.h"

#include <QDir>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

#include "catalogue/DateTimeValue.h"
#include "localisation/Kivlocal.h"
#include "util/QtText.h"
#include "util/kivUtil.h"

namespace lumitag {

namespace {

using kivUtil::Q;

// The name's bytes with each letter folded as QString::compare(...,
// Qt::CaseInsensitive) folds it, so that two valid names have equal keys
// exactly when that comparison finds them equal. A name that is not valid
// UTF-8 keeps its bytes, with a to z folded, behind a byte that valid UTF-8
// never holds: decoding would make all such names one.
std::string CaseKey(const std::string& text)
{
    if (!kivUtil::IsValidUtf8(text)) {
        std::string key = "\xFF";
        for (const char c : text)
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        return key;
    }
    QString key;
    key.reserve(static_cast<qsizetype>(text.size()));
    for (const char32_t codePoint : Q(text).toUcs4())
        key.append(QChar::fromUcs4(QChar::toCaseFolded(codePoint)));
    return key.toStdString();
}

// Two rows collide when their folders are the same folder and their new
// names are equal ignoring case. Folder paths are compared exactly, as bytes:
// on this file system sub/ and Sub/ are two folders whose files cannot
// collide.
std::string CollisionKey(const RenameRow& row, const std::string& rootFolder)
{
    const std::string folder = kivUtil::FolderPart(FullFileName(row.fileName, rootFolder));
    return folder + '\0' + CaseKey(row.newName);
}

std::string NamePart(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void DateUndatedFromFile(Titem& record, const std::string& rootFolder)
{
    if (record.dateTime != kNoDate)
        return;
    const auto modified = FileModificationDateTime(FullFileName(record.fileName, rootFolder));
    if (!modified)
        return;
    record.dateTime = CutToEvenSeconds(*modified);
    record.hasDate = record.dateTime != kNoDate;
}

namespace {

void MarkFailed(RenameRow& row, int error)
{
    row.error = error;
    row.status = RenameStatus::Failed;
}

// Renames the rows from `first` to `last` that need it, in their order; the
// observer hears of them all before the first one and of each one made.
void ApplyRenames(const std::string& rootFolder, RenameObserver* observer, std::vector<RenameRow>& rows,
                  std::size_t first, std::size_t last)
{
    std::vector<std::size_t> toRename;
    std::vector<std::pair<std::string, std::string>> paths;
    for (std::size_t i = first; i < last; ++i) {
        if (rows[i].status != RenameStatus::No)
            continue;
        toRename.push_back(i);
        paths.emplace_back(FullFileName(rows[i].fileName, rootFolder), TargetPath(rows[i], rootFolder));
    }
    if (toRename.empty())
        return;
    if (observer) {
        if (const int error = observer->BeforeRenames(paths); error != 0) {
            for (const std::size_t i : toRename)
                MarkFailed(rows[i], error);
            return;
        }
    }
    for (std::size_t k = 0; k < toRename.size(); ++k) {
        RenameRow& row = rows[toRename[k]];
        if (const int error = RenameWithoutReplacing(paths[k].first, paths[k].second); error != 0) {
            MarkFailed(row, error);
            continue;
        }
        if (observer)
            observer->Renamed(k);
        row.status = RenameStatus::Done;
        row.fileName = kivUtil::FolderPart(row.fileName) + row.newName;
    }
}

}  // namespace

void ApplyRenameRows(const std::string& rootFolder, std::vector<RenameRow>& rows, RenameObserver* observer)
{
    // One folder at a time, as the walk renames them.
    for (std::size_t first = 0; first < rows.size();) {
        const std::string folder = kivUtil::FolderPart(rows[first].fileName);
        std::size_t last = first + 1;
        while (last < rows.size() && kivUtil::FolderPart(rows[last].fileName) == folder)
            ++last;
        ApplyRenames(rootFolder, observer, rows, first, last);
        first = last;
    }
}

const char* StatusKey(RenameStatus status)
{
    switch (status) {
    case RenameStatus::Yes: return "_yes";
    case RenameStatus::No: return "_no";
    case RenameStatus::Done: return "_done";
    case RenameStatus::Failed: return "_failed";
    }
    return "_no";
}

std::string StatusText(RenameStatus status, int language)
{
    return TextOfKey(StatusKey(status), language);
}

std::string RenameRootFolder(const std::string& folderText)
{
    return RootFolderFromText(folderText);
}

std::optional<int> ParseStartIndex(const std::string& text)
{
    bool ok = false;
    const int value = Q(text).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::string NotAnIntegerMessage(const std::string& text)
{
    return "'" + text + "' is not a valid integer value";
}

namespace {

// Names the records of one folder, and renames them in apply mode.
void NameFolder(const RenameSettings& settings, std::vector<Titem>& records, std::vector<RenameRow>& rows)
{
    FolderNumbering numbering(settings.startIndex);
    const IndexOfRecord indexOf = [&numbering](ResetUnit unit) { return numbering.Index(unit); };
    const std::size_t first = rows.size();
    for (auto& record : records) {
        // The records before this one keep the dates they were named with,
        // which is what the numbering compares.
        DateUndatedFromFile(record, settings.rootFolder);
        numbering.Next(record.dateTime);
        RenameRow row;
        row.fileName = record.fileName;
        row.newName = BuildNewFileName(settings.pattern, record, indexOf, settings.rootFolder, settings.cleaning,
                                       settings.language);
        row.status = kivUtil::EqualIgnoringCase(row.newName, NamePart(record.fileName)) ? RenameStatus::Yes : RenameStatus::No;
        rows.push_back(std::move(row));
    }
    // The names come from the records alone, so renaming after naming the
    // whole folder gives what renaming each in turn would.
    if (settings.apply)
        ApplyRenames(settings.rootFolder, settings.observer, rows, first, rows.size());
}

}  // namespace

bool RenameTree(const RenameSettings& settings, ScanControl& control, Texif_stl::tracer_interface* tracer,
                std::vector<RenameRow>& rows)
{
    ScanRequest request;
    request.folder = request.rootFolder = settings.rootFolder;
    request.recursive = settings.recursive;
    request.tracer = tracer;
    request.places = Titem::Places::ShownOnly;
    return ScanTree(request, control,
                    [&](FolderRecords&& folder) { NameFolder(settings, folder.records, rows); });
}

std::vector<RenameRow> RenameTree(const RenameSettings& settings, Texif_stl& exif)
{
    std::vector<RenameRow> rows;
    ScanControl control;
    RenameTree(settings, control, exif.tracer, rows);
    return rows;
}

std::string TargetPath(const RenameRow& row, const std::string& rootFolder)
{
    return kivUtil::FolderPart(FullFileName(row.fileName, rootFolder)) + row.newName;
}

bool MarkDuplicates(std::vector<RenameRow>& rows, const std::string& rootFolder)
{
    // Each target's first row; a later row with the same key marks both.
    std::unordered_map<std::string, std::size_t> firstWithTarget;
    firstWithTarget.reserve(rows.size());
    bool none = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].duplicate = false;
        const auto [found, inserted] = firstWithTarget.emplace(CollisionKey(rows[i], rootFolder), i);
        if (!inserted) {
            rows[found->second].duplicate = true;
            rows[i].duplicate = true;
            none = false;
        }
    }
    return none;
}

int LinkThenUnlink(const std::string& from, const std::string& to)
{
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (unlink(from.c_str()) != 0) {
        const int error = errno;
        // The file must not stay under two names: take the new one back.
        unlink(to.c_str());
        return error;
    }
    return 0;
}

int RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // File systems without the flag answer EINVAL; old kernels ENOSYS.
    if (error == EINVAL || error == ENOSYS)
        return LinkThenUnlink(from, to);
    return error;
}

}  // namespace lumitag
