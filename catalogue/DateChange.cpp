/*
 * Plans and writes one date operation over a list of photos. PlanDateChange first refuses the
 * whole list when a file appears twice, compared by device and inode. It then reads each photo's
 * EXIF and lets PlanRow fill the row's dates, zone and edits; the first refusal PlanRow reports
 * ends planning with the error set, keeping only the rows read so far. Skipped rows leave planning
 * with no new date and empty edits, and both ApplyDateChange and WritesOf pass over them, so
 * writing follows only the plan.
 */
#include "catalogue/DateChange.h"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "exif/Exif_stl.h"

namespace lumitag {

namespace {

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The same file named twice, through another path or a hard link too.
std::string RepeatedPath(const std::vector<std::string>& paths)
{
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& path : paths) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0)
            continue;
        // A false second from insert means this device and inode were already seen; a path that
        // stat cannot read is skipped, so it never counts as a repeat.
        if (!seen.insert({info.st_dev, info.st_ino}).second)
            return path;
    }
    return {};
}

// The camera choice limits the whole operation.
bool ForThisCamera(const DateChangeRequest& request, const CameraIdentity& camera)
{
    if (request.camera && !(camera == *request.camera))
        return false;
    // When both filters are given, both apply: the exact camera and the text match.
    return request.cameraText.empty() || camera.Matches(request.cameraText);
}

// Fills the row's new date and edits; the reason of a refusal of the whole plan.
DateChangeError PlanRow(DateChangeRow& row, const DateChangeRequest& request, const ExifDates& dates)
{
    row.oldDate = dates.shown();
    if (!ForThisCamera(request, row.camera)) {
        row.skip = DateChangeSkip::OtherCamera;
        return DateChangeError::None;
    }
    // With force, the name's date replaces even an existing date; without it, only an undated
    // photo takes it. A dated photo with a shift skips this branch and the next one, and is
    // shifted from its old date instead.
    if (request.fromName && (!row.oldDate || request.force)) {
        auto date = DateFromFileName(row.path);
        if (!date)
            return DateChangeError::NameWithoutDate;
        date->millisecond = 0;
        row.newDate = date;
        row.edits.date = date;
    } else if (request.fromName && !request.shift && !request.zone) {
        row.skip = DateChangeSkip::HasDate;
        return DateChangeError::None;
    }
    if (request.shift) {
        // A date just taken from the name is what gets shifted, not the old one.
        const auto from = row.newDate ? row.newDate : row.oldDate;
        if (!from) {
            row.skip = DateChangeSkip::NoDate;
            return DateChangeError::None;
        }
        // Every date the photo has must stay in the calendar, not just the shown one.
        for (const auto& date : {dates.original, dates.digitized, dates.modified, row.newDate})
            if (date && !ShiftDateTime(*date, *request.shift))
                return DateChangeError::OutOfRange;
        row.newDate = ShiftDateTime(*from, *request.shift);
        row.edits.dateShift = request.shift;
    }
    if (request.zone) {
        // With neither an old nor a new date the row is skipped and writes nothing.
        if (!row.oldDate && !row.newDate) {
            row.skip = DateChangeSkip::NoDate;
            row.edits = {};
            return DateChangeError::None;
        }
        row.edits.zone = request.zone;
        row.newZone = ZoneOffsetText(*request.zone);
    }
    // A zone-only change keeps the old date, so the row still shows the date the photo is known
    // by.
    if (!row.newDate)
        row.newDate = row.oldDate;
    return DateChangeError::None;
}

void Refuse(DateChangePlan& plan, DateChangeError kind, const std::string& path)
{
    plan.errorKind = kind;
    plan.errorPath = path;
    switch (kind) {
    case DateChangeError::None: plan.error.clear(); return;
    case DateChangeError::GivenTwice: plan.error = "'" + path + "' is given twice"; return;
    case DateChangeError::OutOfRange:
        plan.error = "shifting '" + NameOf(path) + "' by the offset would leave years 1 to 9999";
        return;
    case DateChangeError::NameWithoutDate: plan.error = "'" + NameOf(path) + "' holds no date in its name"; return;
    }
}

}  // namespace

DateChangePlan PlanDateChange(const std::vector<std::string>& paths, const DateChangeRequest& request,
                              Texif_stl& exif, const std::function<bool(std::size_t done)>& cancelled)
{
    DateChangePlan plan;
    if (const std::string twice = RepeatedPath(paths); !twice.empty()) {
        Refuse(plan, DateChangeError::GivenTwice, twice);
        return plan;
    }
    plan.rows.reserve(paths.size());
    for (const std::string& path : paths) {
        // cancelled gets the number of rows planned so far; stopping keeps those rows and sets no
        // error.
        if (cancelled && cancelled(plan.rows.size()))
            break;
        DateChangeRow& row = plan.rows.emplace_back();
        row.path = path;
        // An unreadable photo still gets a row, so rows follow the order of paths.
        if (!exif.read_jpeg(path)) {
            row.skip = DateChangeSkip::Unreadable;
            continue;
        }
        row.camera = ReadCameraIdentity(exif);
        row.oldZone = ReadZone(exif);
        row.newZone = row.oldZone;
        if (const DateChangeError error = PlanRow(row, request, ReadExifDates(exif)); error != DateChangeError::None) {
            Refuse(plan, error, path);
            return plan;
        }
        // Clears whatever PlanRow set before it chose to skip, so a skipped row writes nothing.
        if (row.skip != DateChangeSkip::None) {
            row.newDate.reset();
            row.edits = {};
        }
    }
    return plan;
}

EditOutcome ApplyDateChange(const DateChangeRow& row, bool otherPlaces, Texif_stl& exif,
                            PhotoWriteObserver* observer, metadata::PlacesNotUpdated* notUpdated)
{
    if (row.skip != DateChangeSkip::None)
        return EditOutcome::NothingEdited;
    // otherPlaces is set on a copy, leaving the plan's edits as they were.
    PhotoEdits edits = row.edits;
    edits.otherPlaces = otherPlaces;
    return ApplyPhotoEdits(exif, row.path, edits, observer, notUpdated);
}

DateChangeWrites WritesOf(const DateChangePlan& plan, bool otherPlaces)
{
    DateChangeWrites writes;
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const DateChangeRow& row = plan.rows[i];
        if (row.skip != DateChangeSkip::None)
            continue;
        // The three vectors stay parallel, and rows ties each write to its index in the plan.
        writes.rows.push_back(i);
        writes.paths.push_back(row.path);
        writes.edits.push_back(row.edits);
        writes.edits.back().otherPlaces = otherPlaces;
    }
    return writes;
}

std::optional<long long> PairOffset(const std::optional<DateTimeParts>& reference,
                                    const std::optional<DateTimeParts>& second)
{
    if (!reference || !second)
        return std::nullopt;
    // The second photo's date is passed first; what SecondsBetween returns for that order is the
    // offset for the second camera.
    return SecondsBetween(*second, *reference);
}

}  // namespace lumitag
