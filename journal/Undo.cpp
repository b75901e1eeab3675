#include "journal/Undo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/PhotoEdit.h"
#include "exif/Exif_stl.h"
#include "photohead/head_replace.h"
#include "photohead/segment_walk.h"
#include "util/kivUtil.h"

namespace lumitag::journal {

namespace {

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ErrorText(int error) { return std::strerror(error); }

// Why the restore of a photo failed, in the words of a failed write.
std::string FailureText(const photohead::replace_result& result)
{
    Texif_stl::write_result write;
    write.failure = result.failure;
    write.error_number = result.error_number;
    return WriteFailureReason(write);
}

// Puts the former segments in front of the photo's present image data, with
// the former modification time, as one compare-and-swap on the photo as it
// was just read: a change by another program since is kept.
UndoLine Restore(const CaptionEntry& entry, const FileState& now, const std::vector<std::uint8_t>& head,
                 BatchWriter& writer, photohead::write_observer* observer)
{
    UndoLine line{entry.path, {}, UndoStatus::Failed, {}};
    if (!photohead::is_whole_head(entry.segments)) {
        line.reason = "the journal's record of the photo is damaged";
        return line;
    }
    if (!writer.RecordCaption(entry.path, now, head, HashOf(entry.segments))) {
        line.reason = writer.error();
        return line;
    }
    photohead::head_replacement replacement;
    replacement.source = entry.path;
    replacement.destination = entry.path;
    replacement.expected = IdentityOfState(now);
    replacement.image_data_at = static_cast<std::int64_t>(head.size());
    replacement.expected_head = &head;
    replacement.file_time = {static_cast<time_t>(entry.before.modifiedSeconds),
                             static_cast<long>(entry.before.modifiedNanoseconds)};
    replacement.observer = observer;
    const photohead::replace_result result = photohead::replace_head(replacement, entry.segments);
    if (result.failure != photohead::write_failure::none) {
        line.status = result.failure == photohead::write_failure::changed_meanwhile ? UndoStatus::Refused
                                                                                    : UndoStatus::Failed;
        line.reason = FailureText(result) + "; it is left as it is";
        return line;
    }
    writer.MarkWritten(entry.path, result.written);
    line.status = UndoStatus::Done;
    return line;
}

// A photo is restored only while it is exactly what the batch left: as
// written for a photo the batch wrote, as before the batch for one it only
// recorded (then there is nothing to restore).
UndoLine UndoCaption(const CaptionEntry& entry, bool complete, bool apply, BatchWriter& writer,
                     photohead::write_observer* observer)
{
    UndoLine line{entry.path, {}, UndoStatus::Planned, {}};
    std::vector<std::uint8_t> head;
    FileState now;
    std::string error;
    if (!StateOf(entry.path)) {
        line.status = UndoStatus::Refused;
        line.reason = kGone;
        return line;
    }
    if (!ReadHead(entry.path, head, now, error)) {
        line.status = UndoStatus::Failed;
        line.reason = error;
        return line;
    }
    if (!entry.written) {
        // Cut short before the write was recorded: the write never
        // happened, or happened just before the cut (the photo holds what
        // the write was about to put, with the time the write keeps), or
        // the photo is no longer what the batch knew.
        if (head == entry.segments) {
            line.status = UndoStatus::NothingToDo;
            return line;
        }
        const bool justWritten = entry.newSegmentsHash != 0 && HashOf(head) == entry.newSegmentsHash &&
                                 now.modifiedSeconds == entry.before.modifiedSeconds &&
                                 now.modifiedNanoseconds == entry.before.modifiedNanoseconds;
        if (!justWritten) {
            line.status = UndoStatus::Refused;
            line.reason = kChangedSinceBatch;
            return line;
        }
        return apply ? Restore(entry, now, head, writer, observer) : line;
    }
    if (!entry.after.Unchanged(now) || HashOf(head) != entry.segmentsHashAfter) {
        // Writes flush each photo's folder once for many photos, before the
        // batch ends: a crash before that may leave the old name in place
        // though the write was recorded. Such a photo is whole, as before.
        if (!complete && head == entry.segments && now.SameFile(entry.before) &&
            now.SameContentStamp(entry.before)) {
            line.status = UndoStatus::NothingToDo;
            return line;
        }
        line.status = UndoStatus::Refused;
        line.reason = kChangedSinceBatch;
        return line;
    }
    if (!apply)
        return line;
    return Restore(entry, now, head, writer, observer);
}

// A photo written twice in one batch goes back to what it was before the
// first write, and is compared with what the last recorded write left. A
// finished batch gives the photos it wrote, one cut short every photo it
// recorded, written or not.
std::vector<CaptionEntry> PhotosOf(const Batch& batch)
{
    std::vector<CaptionEntry> photos;
    std::map<std::string, std::size_t> indexOf;
    for (const auto& entry : batch.captions) {
        const auto [found, added] = indexOf.emplace(entry.path, photos.size());
        if (added) {
            photos.push_back(entry);
            continue;
        }
        CaptionEntry& first = photos[found->second];
        if (entry.written) {
            first.written = true;
            first.after = entry.after;
            first.segmentsHashAfter = entry.segmentsHashAfter;
        }
    }
    if (batch.complete)
        std::erase_if(photos, [](const CaptionEntry& entry) { return !entry.written; });
    return photos;
}

// One photo of a rename batch: where it is now and where it was before.
struct PhotoMove {
    std::string now;
    std::string before;
    FileState state;
};

// A finished batch: the renames it recorded as made.
std::vector<PhotoMove> MovesOfFinished(const Batch& batch)
{
    std::vector<std::pair<std::string, std::string>> made;
    std::map<std::string, FileState> stateOfFirst;
    for (const auto& entry : batch.renames) {
        if (!entry.done)
            continue;
        made.emplace_back(entry.from, entry.to);
        stateOfFirst.emplace(entry.from, entry.state);
    }
    std::vector<PhotoMove> moves;
    for (const auto& [first, last] : NetRenames(made))
        moves.push_back({last, first, stateOfFirst[first]});
    return moves;
}

// A batch cut short: each photo is found by its identity among the names
// it was given, whatever the records after the plan say. A photo left
// under two names by a rename made as link then unlink keeps the earlier.
std::vector<PhotoMove> MovesOfCutShort(const Batch& batch, bool apply, std::vector<UndoLine>& lines)
{
    std::vector<std::pair<FileState, std::vector<std::string>>> chains;
    for (const auto& entry : batch.renames) {
        auto chain = std::find_if(chains.begin(), chains.end(),
                                  [&](const auto& c) { return c.first.SameFile(entry.state) && c.second.back() == entry.from; });
        if (chain == chains.end()) {
            chains.push_back({entry.state, {entry.from}});
            chain = chains.end() - 1;
        }
        chain->second.push_back(entry.to);
    }
    std::vector<PhotoMove> moves;
    for (const auto& [state, names] : chains) {
        std::vector<std::string> holders;
        for (const auto& name : names) {
            const auto held = NameStateOf(name);
            if (held && held->SameFile(state) &&
                std::find(holders.begin(), holders.end(), name) == holders.end())
                holders.push_back(name);
        }
        if (holders.empty()) {
            lines.push_back({names.back(), names.front(), UndoStatus::Refused, kGone});
            continue;
        }
        for (std::size_t i = 1; i < holders.size() && apply; ++i)
            ::unlink(holders[i].c_str());
        if (holders.front() == names.front()) {
            lines.push_back({names.front(), names.front(), UndoStatus::NothingToDo, {}});
            continue;
        }
        moves.push_back({holders.front(), names.front(), state});
    }
    return moves;
}

std::string TemporaryName(const std::string& path)
{
    static std::mt19937 random{std::random_device{}()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        std::string name = kivUtil::FolderPart(path) + "." + NameOf(path) + ".lumitag-swap-";
        for (int i = 0; i < 6; ++i)
            name += letters[random() % (sizeof letters - 1)];
        if (!NameStateOf(name))
            return name;
    }
}

void UndoRenames(const std::vector<PhotoMove>& moves, bool complete, bool apply, BatchWriter& writer,
                 std::vector<UndoLine>& lines)
{
    std::vector<std::pair<std::string, std::string>> wanted;
    std::vector<std::size_t> lineOf;
    for (const auto& move : moves) {
        UndoLine line{move.now, move.before, UndoStatus::Planned, {}};
        const auto now = StateOf(move.now);
        if (!now) {
            line.status = UndoStatus::Refused;
            line.reason = kGone;
        } else if (complete && !now->SameContentStamp(move.state)) {
            line.status = UndoStatus::Refused;
            line.reason = kChangedSinceBatch;
        } else {
            wanted.emplace_back(move.now, move.before);
            lineOf.push_back(lines.size());
        }
        lines.push_back(std::move(line));
    }
    std::vector<std::size_t> blocked;
    const auto steps = PlanRenames(wanted, blocked);
    for (const std::size_t b : blocked) {
        lines[lineOf[b]].status = UndoStatus::Failed;
        lines[lineOf[b]].reason = "its old name is taken: " + ErrorText(EEXIST);
    }
    if (!apply || steps.empty())
        return;
    std::vector<std::pair<std::string, std::string>> paths;
    for (const auto& step : steps)
        paths.emplace_back(step.from, step.to);
    if (!writer.RecordRenames(paths)) {
        for (const std::size_t i : lineOf)
            if (lines[i].status == UndoStatus::Planned) {
                lines[i].status = UndoStatus::Failed;
                lines[i].reason = writer.error();
            }
        return;
    }
    std::set<std::size_t> failed;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const RenameStep& step = steps[k];
        if (failed.count(step.rename))
            continue;
        if (const int error = RenameWithoutReplacing(step.from, step.to); error != 0) {
            failed.insert(step.rename);
            UndoLine& line = lines[lineOf[step.rename]];
            line.status = UndoStatus::Failed;
            line.reason = ErrorText(error);
            // Never leave a photo under a temporary name.
            if (step.from != wanted[step.rename].first && RenameWithoutReplacing(step.from, wanted[step.rename].first) != 0)
                line.reason += "; it is now named " + step.from;
            continue;
        }
        writer.MarkRenamed(k);
        if (step.last)
            lines[lineOf[step.rename]].status = UndoStatus::Done;
    }
}

}  // namespace

bool UndoResult::AllDone() const
{
    return error.empty() && std::none_of(lines.begin(), lines.end(), [](const UndoLine& line) {
               return line.status == UndoStatus::Refused || line.status == UndoStatus::Failed;
           });
}

std::vector<std::pair<std::string, std::string>> NetRenames(const std::vector<std::pair<std::string, std::string>>& made)
{
    // Present name -> first name, following each photo from rename to rename.
    std::vector<std::pair<std::string, std::string>> firstOf;  // kept in order of first appearance
    std::map<std::string, std::size_t> byPresent;
    for (const auto& [from, to] : made) {
        const auto found = byPresent.find(from);
        std::size_t index = 0;
        if (found == byPresent.end()) {
            index = firstOf.size();
            firstOf.emplace_back(from, from);
        } else {
            index = found->second;
            byPresent.erase(found);
        }
        firstOf[index].second = to;
        byPresent[to] = index;
    }
    std::vector<std::pair<std::string, std::string>> net;
    for (const auto& [first, last] : firstOf)
        if (first != last)
            net.emplace_back(first, last);
    return net;
}

std::vector<RenameStep> PlanRenames(const std::vector<std::pair<std::string, std::string>>& renames,
                                    std::vector<std::size_t>& blocked)
{
    // The names as they will be after the steps planned so far.
    std::map<std::string, bool> taken;
    const auto isTaken = [&taken](const std::string& path) {
        const auto found = taken.find(path);
        return found != taken.end() ? found->second : NameStateOf(path).has_value();
    };
    struct Pending {
        std::string from;
        std::size_t rename;
    };
    std::vector<Pending> pending;
    for (std::size_t i = 0; i < renames.size(); ++i)
        pending.push_back({renames[i].first, i});
    std::vector<RenameStep> steps;
    const auto move = [&](const std::string& from, const std::string& to, std::size_t rename, bool last) {
        steps.push_back({from, to, rename, last});
        taken[from] = false;
        taken[to] = true;
    };
    while (!pending.empty()) {
        bool progressed = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const std::string& to = renames[it->rename].second;
            if (isTaken(to)) {
                ++it;
                continue;
            }
            move(it->from, to, it->rename, true);
            it = pending.erase(it);
            progressed = true;
        }
        if (progressed || pending.empty())
            continue;
        // Stuck: a target held by a file that is not about to move is
        // taken for good; when every target is held by a moving photo the
        // names form cycles, and one photo steps aside.
        std::set<std::string> moving;
        for (const auto& p : pending)
            moving.insert(p.from);
        const auto before = pending.size();
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const Pending& p) {
                                         if (moving.count(renames[p.rename].second))
                                             return false;
                                         blocked.push_back(p.rename);
                                         return true;
                                     }),
                      pending.end());
        if (pending.size() != before)
            continue;
        Pending& aside = pending.front();
        const std::string temporary = TemporaryName(aside.from);
        move(aside.from, temporary, aside.rename, false);
        aside.from = temporary;
    }
    std::sort(blocked.begin(), blocked.end());
    return steps;
}

std::optional<std::uint64_t> InterruptedBatch(const Journal& journal)
{
    const auto last = journal.LastBatch();
    if (!last || journal.InProgress(*last))
        return std::nullopt;
    const auto info = journal.Info(*last);
    if (!info || info->complete)
        return std::nullopt;
    return last;
}

UndoResult UndoBatch(const Journal& journal, std::uint64_t id, bool apply, const std::string& origin,
                     photohead::write_observer* observer)
{
    UndoResult result;
    if (journal.InProgress(id)) {
        result.error = "another Lumitag is changing these photos right now; try again when it has finished";
        return result;
    }
    const auto batch = journal.Load(id);
    const auto info = journal.Info(id);
    if (!batch || !info) {
        result.error = "the journal's batch " + std::to_string(id) + " cannot be read";
        return result;
    }
    result.batch = *info;
    BatchWriter writer(journal, batch->kind, origin, id);
    if (batch->kind == BatchKind::Caption) {
        const auto photos = PhotosOf(*batch);
        if (apply && !batch->complete) {
            // What the killed writes left behind goes first.
            std::set<std::string> folders;
            for (const auto& entry : photos)
                if (folders.insert(kivUtil::FolderPart(entry.path)).second)
                    photohead::remove_stale_temporaries(kivUtil::FolderPart(entry.path));
        }
        for (const auto& entry : photos)
            result.lines.push_back(UndoCaption(entry, batch->complete, apply, writer, observer));
    } else {
        const auto moves = batch->complete ? MovesOfFinished(*batch) : MovesOfCutShort(*batch, apply, result.lines);
        UndoRenames(moves, batch->complete, apply, writer, result.lines);
    }
    // A batch that changed photos but gives none to undo was not read whole:
    // that is no success.
    if (info->changed > 0 && result.lines.empty())
        result.error = "the journal's batch " + std::to_string(id) + " cannot be read completely: nothing was restored";
    if (apply && !writer.Finish() && result.error.empty())
        result.error = writer.error();
    // A batch cut short is rolled back once; later undos reach this one.
    if (apply && !batch->complete)
        journal.CloseCutShort(id);
    result.undoBatch = writer.id();
    if (result.undoBatch != 0 && !journal.Info(result.undoBatch))
        result.undoBatch = 0;  // it changed nothing and is gone
    return result;
}

}  // namespace lumitag::journal
