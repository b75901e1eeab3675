// Validating a photo's fields: read the file, store the fields that were
// edited in EXIF and, on request, in the XMP and IPTC caption places, write
// only when a value really changed. The window's validation and the command
// line share it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "catalogue/DateTimeValue.h"
#include "metadata/CaptionPlaces.h"

#include "exif/Exif_stl.h"

namespace lumitag {

struct PhotoEdits {
    // A field that is set was edited; its text is trimmed before it is stored
    // and an empty text removes the tag.
    std::optional<std::string> imageDescription;
    std::optional<std::string> userComment;
    std::optional<std::string> artist;
    // The date was edited: nullopt inside removes DateTimeOriginal, DateTime and
    // DateTimeDigitized; a value sets all three (milliseconds dropped).
    std::optional<std::optional<DateTimeParts>> date;
    // The date was edited into a text that is no date: nothing of the photo
    // may be written until it is put right.
    bool dateNotUnderstood = false;
    // Seconds to move the dates the photo has by (after `date` is stored).
    std::optional<long long> dateShift;
    // The time zone of the photo's dates, in minutes east of UTC.
    std::optional<int> zone;
    // Image Description, Artist and the date also go to XMP and to an
    // existing IPTC block.
    bool otherPlaces = true;

    bool any() const
    {
        return imageDescription || userComment || artist || date || dateNotUnderstood || dateShift || zone;
    }

    // The date edit of a date field's text as ParseTypedDate reads it: an
    // empty text removes the dates, any date sets them to the second, any
    // other text sets dateNotUnderstood.
    void SetDateFromText(QStringView text);
};

enum class EditOutcome {
    NothingEdited,  // no field edited: the file was not even read
    DateNotUnderstood,  // the date text is no date: nothing read or written
    TooLong,        // an edited text cannot fit the EXIF block: nothing read or written
    ReadFailed,     // the file's EXIF could not be read; nothing stored or written
    Unchanged,      // every edited value equals the stored one: nothing written
    Wrote,
    WriteFailed,    // the file is as it was; the document's last_write says why
    NotJournaled,   // the undo journal could not record the file: nothing written
    NoDate,         // a shift or a zone for a photo without a date: nothing written
    DateOutOfRange, // the shift would leave years 1 to 9999: nothing written
};

// Told before a photo's file is rewritten and after it was: the undo journal
// records the photo's previous segments this way. The document holds the
// file as read (file_name, sos_position); newHead is what the write is about
// to put before the image data (empty when it could not be built). A false
// answer leaves the file unwritten.
struct PhotoWriteObserver {
    virtual ~PhotoWriteObserver() = default;
    virtual bool BeforeWrite(const Texif_stl& document, const std::vector<std::uint8_t>& newHead) = 0;
    virtual void Written(const Texif_stl& document) = 0;
};

// "XMP", "IPTC" or "XMP, IPTC": the places named in a status; "" for none.
std::string PlacesNotUpdatedNames(const metadata::PlacesNotUpdated& places);

// Applies the edits to the file at path through the document, which then
// holds that file. The document may come to the call marked modified by its
// read alone (an unreadable thumbnail dropped): that is written too. While
// it writes, the temporary file is registered for removal on a signal.
// observer, when given, is told before and after the write; notUpdated, when
// given, receives the places that kept their old bytes.
EditOutcome ApplyPhotoEdits(Texif_stl& exif, const std::string& path, const PhotoEdits& edits,
                            PhotoWriteObserver* observer = nullptr,
                            metadata::PlacesNotUpdated* notUpdated = nullptr);

// The longest text, in bytes, that one field may hold: the EXIF block of a
// segment with room for its fixed parts. A longer text never fits.
std::size_t MaxFieldBytes();
// True when some edited text is longer than MaxFieldBytes().
bool HasTooLongText(const PhotoEdits& edits);
// The reason of a refused text, in the words of WriteFailureReason.
std::string TooLongTextReason();
// Why ApplyPhotoEdits answered TooLong: a text over the limit, or a block
// that outgrew its segment.
std::string TooLongReason(const Texif_stl& exif);

// Why a write failed, as a short lower-case phrase: "permission denied",
// "changed by another program while being written", ...
std::string WriteFailureReason(const Texif_stl& exif);
std::string WriteFailureReason(const Texif_stl::write_result& result);

}  // namespace lumitag
