// One date operation over chosen photos, as the command line and the
// window's "Shift dates" dialog run it: first a plan with each photo's old
// and new date that writes nothing, then the plan applied through the same
// safe write as a caption, one photo after another into one journal batch.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/PhotoDates.h"
#include "catalogue/PhotoEdit.h"

class Texif_stl;

namespace lumitag {

struct DateChangeRequest {
    std::optional<long long> shift;  // seconds
    // Only photos of this camera are changed (the second camera of a pair).
    std::optional<CameraIdentity> camera;
    // Only photos whose Make or Model contains this text are changed.
    std::string cameraText;
    std::optional<int> zone;  // minutes east of UTC
    // The date from the file name, for photos without an EXIF date (all of
    // them with force).
    bool fromName = false;
    bool force = false;

    bool any() const { return shift || zone || fromName; }
};

enum class DateChangeSkip {
    None,
    Unreadable,   // the EXIF could not be read
    NoDate,       // nothing to shift or to give a zone
    OtherCamera,  // not the camera the shift is for
    HasDate,      // a date from the name only replaces a missing one, unless forced
};

struct DateChangeRow {
    std::string path;
    CameraIdentity camera;
    std::optional<DateTimeParts> oldDate;  // the date the photo is known by
    std::optional<DateTimeParts> newDate;  // what it becomes; unset when skipped
    std::string oldZone;
    std::string newZone;
    DateChangeSkip skip = DateChangeSkip::None;
    PhotoEdits edits;  // what applying writes
};

enum class DateChangeError {
    None,
    GivenTwice,       // the same photo named twice
    OutOfRange,       // the shift would take a date out of years 1 to 9999
    NameWithoutDate,  // the date is to come from a name that holds none
};

struct DateChangePlan {
    std::vector<DateChangeRow> rows;
    // Set when the operation is refused as a whole: nothing may be written.
    // `error` says why in English, naming `errorPath`.
    DateChangeError errorKind = DateChangeError::None;
    std::string errorPath;
    std::string error;
};

// Reads every photo and works out what the request does to it. Refuses
// (error set) a path given twice, a shift that would take a date out of
// years 1 to 9999, and a name that holds no date where a date is to come
// from it. `cancelled`, when given, is asked between photos.
DateChangePlan PlanDateChange(const std::vector<std::string>& paths, const DateChangeRequest& request,
                              Texif_stl& exif, const std::function<bool(std::size_t done)>& cancelled = {});

// Writes one planned row (a skipped row is not written: NothingEdited).
EditOutcome ApplyDateChange(const DateChangeRow& row, bool otherPlaces, Texif_stl& exif,
                            PhotoWriteObserver* observer, metadata::PlacesNotUpdated* notUpdated);

// The rows of a plan that are written, as the parallel writer takes them:
// their indexes in the plan, paths and edits.
struct DateChangeWrites {
    std::vector<std::size_t> rows;
    std::vector<std::string> paths;
    std::vector<PhotoEdits> edits;
};
DateChangeWrites WritesOf(const DateChangePlan& plan, bool otherPlaces);

// The offset that puts the second camera in step with the first: the two
// photos were taken at the same moment. nullopt when either has no date.
std::optional<long long> PairOffset(const std::optional<DateTimeParts>& reference,
                                    const std::optional<DateTimeParts>& second);

}  // namespace lumitag
