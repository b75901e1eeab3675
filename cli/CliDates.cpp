// lumitag-cli shift and date-from-name: a date operation over files and
// folders, shown first and written only with --apply, as one journal batch.
#include <QDir>

#include "catalogue/DateChange.h"
#include "catalogue/ParallelPhotoEdits.h"
#include "catalogue/Titem.h"
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"
#include "exif/Exif_stl.h"
#include "journal/Journal.h"
#include "util/kivUtil.h"

#include <sys/stat.h>

#include <map>

namespace lumitag::cli {

namespace {

// Photos written at once: enough that their waits for the disk overlap and
// their journal records share flushes (beyond 16 nothing was gained on a
// two-core machine). The signal handler has room for their temporary files.
constexpr unsigned kDateWriters = 16;

// The photos the operands name: a file as given, a folder's photos
// directly inside it in name order. `shown` gets each one's name as the
// user wrote it. False, with the message written, for a missing operand.
bool CollectPhotos(const DatesRequest& request, std::vector<std::string>& paths, std::vector<std::string>& shown,
                   std::ostream& err)
{
    const std::string root = kivUtil::WithTrailingSlash(QDir::currentPath().toStdString());
    for (const std::string& operand : request.operands) {
        const std::string path = FullFileName(operand, root);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            err << "lumitag-cli " << request.command << ": '" << operand << "' does not exist\n";
            return false;
        }
        if (!S_ISDIR(info.st_mode)) {
            paths.push_back(path);
            shown.push_back(operand);
            continue;
        }
        const std::string prefix = operand == "." ? "" : kivUtil::WithTrailingSlash(operand);
        for (const std::string& photo : PhotoFiles(kivUtil::WithTrailingSlash(path))) {
            paths.push_back(photo);
            shown.push_back(prefix + photo.substr(photo.rfind('/') + 1));
        }
    }
    return true;
}

std::string SkipText(DateChangeSkip skip)
{
    switch (skip) {
    case DateChangeSkip::None: return {};
    case DateChangeSkip::Unreadable: return "skipped: the EXIF information could not be read";
    case DateChangeSkip::NoDate: return "skipped: no date";
    case DateChangeSkip::OtherCamera: return "skipped: another camera";
    case DateChangeSkip::HasDate: return "skipped: has an EXIF date";
    }
    return {};
}

Cell DateCell(const std::optional<DateTimeParts>& date)
{
    const auto value = date ? EncodeDateTime(*date) : std::nullopt;
    return value ? Cell(IsoDateText(*value)) : Cell(nullptr);
}

std::string AppliedText(const ParallelPhotoEdits::Result& result, const std::string& journalError, bool& failed)
{
    failed = true;
    std::string text;
    switch (result.outcome) {
    case EditOutcome::Wrote: text = "done"; failed = false; break;
    case EditOutcome::NothingEdited:
    case EditOutcome::Unchanged: text = "unchanged"; failed = false; break;
    case EditOutcome::ReadFailed: return "failed: the EXIF information could not be read";
    case EditOutcome::TooLong:
    case EditOutcome::WriteFailed: return "failed: " + result.reason;
    case EditOutcome::NotJournaled: return "failed: the undo journal could not record it (" + journalError + ")";
    case EditOutcome::NoDate: return "failed: the photo no longer has a date";
    case EditOutcome::DateOutOfRange: return "failed: the new date would leave years 1 to 9999";
    case EditOutcome::DateNotUnderstood: return "failed: the date is no date";
    }
    if (result.notUpdated.any()) {
        text += ", but " + PlacesNotUpdatedNames(result.notUpdated) + " could not be updated and was left as it was";
        failed = true;
    }
    return text;
}

// Writes the rows to change on a few threads: each photo's journal record
// is flushed before the photo is touched, the records of photos written at
// once share a flush, and their waits for the disk overlap. The results
// come back by row.
std::map<std::size_t, ParallelPhotoEdits::Result> ApplyRows(const DateChangePlan& plan, bool otherPlaces,
                                                            journal::BatchWriter& batch)
{
    DateChangeWrites writes = WritesOf(plan, otherPlaces);
    std::map<std::size_t, ParallelPhotoEdits::Result> results;
    if (writes.paths.empty())
        return results;
    ParallelPhotoEdits writing(std::move(writes.paths), std::move(writes.edits), &batch, nullptr, {}, kDateWriters);
    while (!writing.Done())
        for (auto& result : writing.Take(1000))
            results.emplace(writes.rows[result.index], std::move(result));
    return results;
}

}  // namespace

int RunDates(const DatesRequest& request, std::ostream& out, std::ostream& err)
{
    const std::string prefix = std::string("lumitag-cli ") + request.command + ": ";
    std::vector<std::string> paths, shown;
    if (!CollectPhotos(request, paths, shown, err))
        return kExitBadInput;
    Texif_stl exif;
    DateChangePlan plan = PlanDateChange(paths, request.change, exif);
    if (!plan.error.empty()) {
        err << prefix << plan.error << "; nothing is written\n";
        return kExitBadInput;
    }
    const bool otherPlaces = OptionWritesOtherPlaces();
    Rows rows;
    rows.columns = {{"File", "file"}, {"Date", "date"}, {"New date", "new_date"}, {"Zone", "zone"},
                    {"Status", "status"}};
    int status = kExitDone;
    const journal::Journal journal;
    journal::BatchWriter batch(journal, journal::BatchKind::Caption,
                               prefix.substr(0, prefix.size() - 2) + " --apply");
    std::map<std::size_t, ParallelPhotoEdits::Result> written;
    if (request.apply)
        written = ApplyRows(plan, otherPlaces, batch);
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const DateChangeRow& row = plan.rows[i];
        std::string state = SkipText(row.skip);
        if (row.skip == DateChangeSkip::Unreadable)
            status = kExitFileFailed;
        if (row.skip == DateChangeSkip::None) {
            state = "to change";
            if (const auto result = written.find(i); result != written.end()) {
                bool failed = false;
                state = AppliedText(result->second, batch.ErrorOf(row.path), failed);
                if (failed)
                    status = kExitFileFailed;
            }
        }
        const Cell zone = row.newZone.empty() ? Cell(nullptr) : Cell(row.newZone);
        rows.cells.push_back({shown[i], DateCell(row.oldDate), DateCell(row.newDate), zone, state});
    }
    if (request.apply && !batch.Finish()) {
        err << prefix << "the undo journal could not be closed: " << batch.error() << '\n';
        status = kExitFileFailed;
    }
    WriteRows(out, rows, request.format);
    return status;
}

}  // namespace lumitag::cli
