// Batch renaming without a window: the walk through a root folder that lists
// every photo with its new name, the collision check, and the apply, which
// renames with a call that never replaces an existing file.
//
// The window's rename tab and the command line give the same rows because
// both run this walk.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/PhotoScan.h"
#include "catalogue/Titem.h"
#include "rename/RenamePattern.h"

namespace lumitag {

enum class RenameStatus {
    Yes,     // the file already has its new name (ignoring case); never renamed
    No,      // the file would be renamed (preview)
    Done,    // renamed (apply)
    Failed,  // the rename failed (apply); the file keeps its name
};

// The localisation key of a status ("_yes", "_no", "_done", "_failed") and
// its text in `language` (0 English, 1 French).
const char* StatusKey(RenameStatus status);
std::string StatusText(RenameStatus status, int language);

// One row of the rename list.
struct RenameRow {
    std::string fileName;  // relative to the root folder; the new relative name once renamed
    std::string newName;   // the name the pattern gives, without folder part
    RenameStatus status = RenameStatus::No;
    bool duplicate = false;  // set by MarkDuplicates
    int error = 0;           // errno of a failed rename, 0 otherwise
};

// Told before the renames of one folder and after each one: the undo
// journal records them this way.
struct RenameObserver {
    virtual ~RenameObserver() = default;
    // The full old and new paths of the renames about to be made; 0 to go
    // on, else an errno value with which they all fail, nothing renamed.
    virtual int BeforeRenames(const std::vector<std::pair<std::string, std::string>>& renames) = 0;
    // The rename at this index of the last list was made.
    virtual void Renamed(std::size_t index) = 0;
};

struct RenameSettings {
    std::string pattern;
    std::string rootFolder;  // absolute, ending with "/"; see RenameRootFolder
    bool recursive = false;
    int startIndex = 1;
    NameCleaning cleaning;
    int language = 0;  // of the month and weekday names: 0 English, 1 French
    bool apply = false;  // rename on disk; otherwise list only
    RenameObserver* observer = nullptr;  // not owned; told about every rename
};

// The root folder of a folder-box or command-line text: a relative text is
// resolved against the current folder, and the result ends with "/".
// Empty for an empty text.
std::string RenameRootFolder(const std::string& folderText);

// The start index typed into the index box, or nothing when the text is no
// 32-bit integer (blanks around the number are allowed).
std::optional<int> ParseStartIndex(const std::string& text);
// "'<text>' is not a valid integer value".
std::string NotAnIntegerMessage(const std::string& text);

// The rows of the photos of settings.rootFolder in scan order, then, when
// settings.recursive, those of its sub-folders in name order, depth first.
// A photo without EXIF date is named from its file's modification time cut
// to even seconds; "%N" counts again in every folder. In apply mode every
// file whose new name differs (ignoring case) is renamed within its folder,
// never replacing a file. The records are read on the scan's threads, or
// with `exif`'s tracer in list order when it has one.
std::vector<RenameRow> RenameTree(const RenameSettings& settings, Texif_stl& exif);

// The same walk, cancellable through `control`, which also tells the
// progress. False when cancelled: `rows` then holds the rows of the
// folders done until then.
bool RenameTree(const RenameSettings& settings, ScanControl& control, Texif_stl::tracer_interface* tracer,
                std::vector<RenameRow>& rows);

// Renames the rows of a preview made for `rootFolder`, exactly as listed:
// each row still marked No is renamed to its new name within its folder,
// never replacing a file, and becomes Done or Failed as RenameTree's apply
// makes it. The observer hears of each folder's renames as in that walk.
void ApplyRenameRows(const std::string& rootFolder, std::vector<RenameRow>& rows, RenameObserver* observer);

// Gives an undated record the date it is named with: its file's
// modification time, at the two-second precision of a DOS date-time. A
// dated record is left as it is.
void DateUndatedFromFile(Titem& record, const std::string& rootFolder);

// The full path a row's file would get: its folder followed by its new name.
std::string TargetPath(const RenameRow& row, const std::string& rootFolder);

// Marks exactly the rows whose target path equals another row's: the same
// folder and new names that are equal ignoring case (QString's
// case-insensitive comparison). True when no two rows collide. Linear in
// the number of rows.
bool MarkDuplicates(std::vector<RenameRow>& rows, const std::string& rootFolder);

// Renames `from` to `to` unless `to` exists; 0 on success, else an errno
// value (EEXIST when the name is taken) and both files as they were.
// Uses renameat2 with RENAME_NOREPLACE, and a hard link then an unlink of
// the old name on file systems that refuse that flag.
int RenameWithoutReplacing(const std::string& from, const std::string& to);
// The link-then-unlink way on its own.
int LinkThenUnlink(const std::string& from, const std::string& to);

}  // namespace lumitag
