// Undoing a batch of the journal: caption writes get their photos' former
// segments back, byte for byte with the image data untouched; renames get
// their old names back in an order that never replaces a file, through a
// temporary name where names were swapped. A photo is restored only while it
// is exactly what the batch left (as written, or as before the batch for a
// photo recorded but not written), checked and restored in one
// compare-and-swap (photohead::replace_head); any other is refused, named
// and left alone. The undo is a batch of its own, so it can be undone in turn.
//
// A batch cut short (its process killed) is rolled back from what the
// disk shows: leftover temporary files of killed writers go, every photo
// returns under its old name with its former segments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace lumitag::journal {

enum class UndoStatus {
    Planned,      // a dry run: this would be done
    Done,
    NothingToDo,  // a batch cut short had not changed the photo yet
    Refused,      // changed since the batch, or gone
    Failed,
};

struct UndoLine {
    std::string photo;     // the photo's path now
    std::string oldPath;   // a rename's old path; "" for a caption write
    UndoStatus status = UndoStatus::Planned;
    std::string reason;    // why refused or failed
};

struct UndoResult {
    BatchInfo batch;            // the batch undone
    std::vector<UndoLine> lines;
    std::uint64_t undoBatch = 0;  // the batch that recorded this undo; 0 when none
    std::string error;          // set when nothing could be undone at all

    bool AllDone() const;       // no photo refused or failed
};

// Reasons given with Refused.
inline constexpr const char* kChangedSinceBatch = "changed since the batch (not as the batch left it)";
inline constexpr const char* kGone = "no longer there";

// Undoes the batch (apply) or tells what that would do. `origin` names the
// undo's own batch, e.g. "lumitag-cli undo --apply". `observer`, when
// given, follows each photo's restore (temporary files, stages).
UndoResult UndoBatch(const Journal& journal, std::uint64_t id, bool apply, const std::string& origin,
                     photohead::write_observer* observer = nullptr);

// The newest batch when it was cut short (not ended, its process gone).
std::optional<std::uint64_t> InterruptedBatch(const Journal& journal);

// The full old and new paths of renames made in turn, each photo's first
// and last name: the renames that undo the batch go from last to first.
std::vector<std::pair<std::string, std::string>> NetRenames(const std::vector<std::pair<std::string, std::string>>& made);

// Renames each first path to its second without ever replacing a file:
// a rename waits until its target is free, and a cycle of names (a swap)
// is broken through a temporary name in the same folder. Targets taken by
// other files fail with EEXIST. Returns the steps in the order they are to
// be made; `blocked` gets the indexes of the renames that cannot be made.
struct RenameStep {
    std::string from;
    std::string to;
    std::size_t rename = 0;  // index of the rename it serves
    bool last = false;       // the step that gives the photo its final name
};
std::vector<RenameStep> PlanRenames(const std::vector<std::pair<std::string, std::string>>& renames,
                                    std::vector<std::size_t>& blocked);

}  // namespace lumitag::journal
