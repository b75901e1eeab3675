/*
 * Applies a PhotoEdits to one JPEG through a Texif_stl document. Refusals that need no file come
 * first, then the read, the EXIF stores, the XMP and IPTC copies, the date shift and zone, and a
 * write only when the document is modified. An observer sees the head about to be written and can
 * stop the write, and is told after a successful one. During the write, a guard passes the
 * document's temporary-file notices to kivUtil's signal-cleanup registry. The remaining functions
 * turn a write_result or an over-long text into the lower-case reason shown to the user.
 */
#include "catalogue/PhotoEdit.h"

#include "catalogue/PhotoDates.h"
#include "catalogue/Titem.h"
#include "exif/Exif_stl.h"
#include "util/CleanExit.h"
#include "util/kivUtil.h"

#include <cstring>

namespace lumitag {

namespace {

void StoreDate(Texif_stl& exif, const std::optional<DateTimeParts>& date)
{
    // A removed date reaches the three setters as a default-constructed DateTimeParts; a set date
    // is written identically to all three tags.
    const DateTimeParts d = date.value_or(DateTimeParts{});
    exif.set_date_time_original(d.year, d.month, d.day, d.hour, d.minute, d.second);
    exif.set_date_time(d.year, d.month, d.day, d.hour, d.minute, d.second);
    exif.set_date_time_digitized(d.year, d.month, d.day, d.hour, d.minute, d.second);
}

metadata::CaptionWrite OtherPlacesWrite(const PhotoEdits& edits)
{
    metadata::CaptionWrite write;
    // Only description, artist and date go to the other places; the user comment never does.
    if (edits.imageDescription)
        write.description = kivUtil::TrimControls(*edits.imageDescription);
    if (edits.artist)
        write.artist = kivUtil::TrimControls(*edits.artist);
    if (edits.date) {
        // A date edit first means removal (an engaged outer optional holding nothing), replaced by
        // the fields only when the edit holds a date; milliseconds are not carried.
        write.date = std::optional<metadata::DateTimeFields>();
        if (const auto& d = *edits.date)
            write.date = metadata::DateTimeFields{d->year, d->month, d->day, d->hour, d->minute, d->second};
    }
    return write;
}

// Registers the document's temporary files for removal on a signal for the
// guard's lifetime.
class RegisteredTemporaryFiles : Texif_stl::temporary_file_observer {
public:
    // Saves the observer already installed and restores it on destruction, so guards nest and each
    // notice still reaches the earlier observer.
    explicit RegisteredTemporaryFiles(Texif_stl& exif) : exif_(exif), saved_(exif.temporary_files)
    {
        exif_.temporary_files = this;
    }
    ~RegisteredTemporaryFiles() override { exif_.temporary_files = saved_; }
    RegisteredTemporaryFiles(const RegisteredTemporaryFiles&) = delete;
    RegisteredTemporaryFiles& operator=(const RegisteredTemporaryFiles&) = delete;

private:
    void created(const std::string& path) override
    {
        kivUtil::RegisterTemporaryFile(path.c_str());
        if (saved_)
            saved_->created(path);
    }
    void removed(const std::string& path) override
    {
        kivUtil::ForgetTemporaryFile(path.c_str());
        if (saved_)
            saved_->removed(path);
    }

    Texif_stl& exif_;
    Texif_stl::temporary_file_observer* saved_;
};

}  // namespace

void PhotoEdits::SetDateFromText(QStringView text)
{
    // Each call starts from no edit and no error, so a corrected text clears an earlier
    // dateNotUnderstood.
    date.reset();
    dateNotUnderstood = false;
    if (text.isEmpty()) {
        // Unlike date.reset(), which means no edit, an engaged optional holding nullopt is an edit
        // that removes the dates.
        date = std::optional<DateTimeParts>();
        return;
    }
    const auto value = ParseTypedDate(text);
    auto parts = value ? DecodeDateTime(*value) : std::nullopt;
    if (!parts) {
        dateNotUnderstood = true;
        return;
    }
    // Milliseconds are zeroed because the EXIF date tags are set to the second.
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
                            PhotoWriteObserver* observer, metadata::PlacesNotUpdated* notUpdated)
{
    // Cleared first, so a TooLong from HasTooLongText, which writes nothing, is not read by
    // TooLongReason as a block_too_large left over from an earlier photo.
    exif.last_write = {};
    // These checks need no file and run before read_jpeg, so none of these outcomes reads the
    // path.
    if (!edits.any())
        return EditOutcome::NothingEdited;
    if (edits.dateNotUnderstood)
        return EditOutcome::DateNotUnderstood;
    if (HasTooLongText(edits))
        return EditOutcome::TooLong;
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
    metadata::PlacesNotUpdated places;
    const metadata::CaptionWrite captions = OtherPlacesWrite(edits);
    // A change of the dates alone reads the packet once, in its own pass below.
    const bool datesAlone =
        !captions.description && !captions.artist && !captions.date && (edits.dateShift || edits.zone);
    // With only a user comment edited, datesAlone is false and WriteOtherCaptions runs with an
    // otherwise empty CaptionWrite.
    if (edits.otherPlaces && !datesAlone)
        places = metadata::WriteOtherCaptions(exif, captions);
    if (edits.dateShift) {
        // An early return here leaves the stores made above only in the document; the file is not
        // written.
        const ShiftResult shift = ShiftDocumentDates(exif, *edits.dateShift, edits.otherPlaces, places);
        if (shift != ShiftResult::Shifted)
            return shift == ShiftResult::NoDate ? EditOutcome::NoDate : EditOutcome::DateOutOfRange;
    }
    if (edits.zone && !StoreZone(exif, *edits.zone, edits.otherPlaces, places))
        return EditOutcome::NoDate;
    // Filled before the Unchanged check, so the caller learns the places even when nothing is
    // written.
    if (notUpdated)
        *notUpdated = places;
    if (!exif.modified)
        return EditOutcome::Unchanged;
    // The journal records the hash of the head about to be written, which
    // is then written as it was built.
    std::vector<std::uint8_t> newHead;
    // The head is built only for an observer. If building fails, the observer sees an empty
    // newHead and write_jpeg gets nullptr.
    const bool built = observer && exif.build_head(newHead);
    if (!built)
        newHead.clear();
    if (observer && !observer->BeforeWrite(exif, newHead))
        return EditOutcome::NotJournaled;
    // The guard lives until the function returns, covering every temporary file the write creates
    // or removes.
    const RegisteredTemporaryFiles registered(exif);
    exif.remove_stale_temporaries = true;
    if (exif.write_jpeg(path, built ? &newHead : nullptr)) {
        if (observer)
            observer->Written(exif);
        return EditOutcome::Wrote;
    }
    // Only block_too_large becomes TooLong; every other failure is WriteFailed, and
    // WriteFailureReason reads its cause from last_write.
    return exif.last_write.failure == Texif_stl::write_failure::block_too_large ? EditOutcome::TooLong
                                                                                : EditOutcome::WriteFailed;
}

std::size_t MaxFieldBytes()
{
    // Identifier, TIFF header, IFD0 and the Exif IFD with one entry each
    // and their links, and the User Comment's character-code prefix.
    constexpr std::size_t kFixedParts = 6 + 8 + (2 + 2 * 12 + 4) + (2 + 12 + 4) + 8;
    return Texif_stl::max_segment_payload - kFixedParts;
}

bool HasTooLongText(const PhotoEdits& edits)
{
    for (const auto* text : {&edits.imageDescription, &edits.userComment, &edits.artist})
        if (*text && kivUtil::TrimControls(**text).size() > MaxFieldBytes())
            return true;
    return false;
}

std::string TooLongTextReason()
{
    return "the text is longer than the " + std::to_string(MaxFieldBytes()) + " bytes that the EXIF block can hold";
}

std::string TooLongReason(const Texif_stl& exif)
{
    // Relies on ApplyPhotoEdits clearing last_write first: without a block_too_large there, the
    // TooLong came from HasTooLongText.
    return exif.last_write.failure == Texif_stl::write_failure::block_too_large ? WriteFailureReason(exif)
                                                                                : TooLongTextReason();
}

std::string WriteFailureReason(const Texif_stl& exif) { return WriteFailureReason(exif.last_write); }

std::string WriteFailureReason(const Texif_stl::write_result& result)
{
    using failure = Texif_stl::write_failure;
    switch (result.failure) {
    case failure::none: return {};
    case failure::nothing_to_write: return "the EXIF information could not be read";
    case failure::block_too_large:
        return "the EXIF block of " + std::to_string(result.block_size) + " bytes exceeds the limit of " +
               std::to_string(Texif_stl::max_segment_payload) + " bytes";
    case failure::not_regular_file: return "not a regular file";
    case failure::permission_denied: return "permission denied";
    case failure::changed_meanwhile: return "changed by another program while being written";
    case failure::name_too_long: return "the file name is too long";
    case failure::no_space: return "no space left on the device";
    case failure::file_too_large: return "the file exceeds the file-size limit";
    case failure::system_error: break;
    }
    // system_error, and any value not named above, ends here: strerror gives the system's text for
    // a nonzero errno, otherwise a generic phrase is returned.
    return result.error_number ? std::strerror(result.error_number) : "the file could not be written";
}

}  // namespace lumitag
