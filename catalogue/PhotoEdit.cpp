#include "catalogue/PhotoEdit.h"

#include "catalogue/Titem.h"
#include "exif/Exif_stl.h"
#include "util/kivUtil.h"

namespace lumitag {

namespace {

void StoreDate(Texif_stl& exif, const std::optional<DateTimeParts>& date)
{
    const DateTimeParts d = date.value_or(DateTimeParts{});
    exif.set_date_time_original(d.year, d.month, d.day, d.hour, d.minute, d.second);
    exif.set_date_time(d.year, d.month, d.day, d.hour, d.minute, d.second);
    exif.set_date_time_digitized(d.year, d.month, d.day, d.hour, d.minute, d.second);
}

metadata::CaptionWrite OtherPlacesWrite(const PhotoEdits& edits)
{
    metadata::CaptionWrite write;
    if (edits.imageDescription)
        write.description = kivUtil::TrimControls(*edits.imageDescription);
    if (edits.artist)
        write.artist = kivUtil::TrimControls(*edits.artist);
    if (edits.date) {
        write.date = std::optional<metadata::DateTimeFields>();
        if (const auto& d = *edits.date)
            write.date = metadata::DateTimeFields{d->year, d->month, d->day, d->hour, d->minute, d->second};
    }
    return write;
}

}  // namespace

void PhotoEdits::SetDateFromText(QStringView text)
{
    date.reset();
    dateTextIgnored = false;
    if (text.isEmpty()) {
        date = std::optional<DateTimeParts>();
        return;
    }
    const auto value = ParseDateText(text);
    auto parts = value ? DecodeDateTime(*value) : std::nullopt;
    if (!parts) {
        dateTextIgnored = true;
        return;
    }
    parts->millisecond = 0;
    date = parts;
}

std::string PlacesNotUpdatedNames(const metadata::PlacesNotUpdated& places)
{
    if (places.xmp && places.iptc)
        return "XMP, IPTC";
    return places.xmp ? "XMP" : (places.iptc ? "IPTC" : "");
}

EditOutcome ApplyPhotoEdits(Texif_stl& exif, const std::string& path, const PhotoEdits& edits,
                            metadata::PlacesNotUpdated* notUpdated)
{
    if (!edits.any())
        return EditOutcome::NothingEdited;
    if (!exif.read_jpeg(path))
        return EditOutcome::ReadFailed;
    if (edits.imageDescription)
        exif.set_image_description(kivUtil::TrimControls(*edits.imageDescription));
    if (edits.userComment)
        exif.set_user_comment(kivUtil::TrimControls(*edits.userComment));
    if (edits.artist)
        exif.set_artist(kivUtil::TrimControls(*edits.artist));
    if (edits.date)
        StoreDate(exif, *edits.date);
    if (edits.otherPlaces) {
        const metadata::PlacesNotUpdated places = metadata::WriteOtherCaptions(exif, OtherPlacesWrite(edits));
        if (notUpdated)
            *notUpdated = places;
    }
    if (!exif.modified)
        return EditOutcome::Unchanged;
    return exif.write_jpeg(path) ? EditOutcome::Wrote : EditOutcome::WriteFailed;
}

}  // namespace lumitag
