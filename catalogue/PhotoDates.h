// The dates of a photo as a whole: shifting the EXIF dates and those that
// mirror them in XMP and IPTC, their time zone, the camera that took the
// photo, and a date found in a file name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/DateTimeValue.h"
#include "metadata/CaptionPlaces.h"

class Texif_stl;

namespace lumitag {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// An offset written "[+|-][D ]H:MM[:SS]": "+1:00" is one hour forward,
// "-2 0:30" two days and thirty minutes back. In seconds; nullopt for any
// other text.
std::optional<std::int64_t> ParseDateOffset(std::string_view text);
// The offset in that form, always with its sign and seconds: "+1:00:00",
// "-2 0:30:00".
std::string DateOffsetText(std::int64_t seconds);

// Time zones run from -14:00 to +14:00.
inline constexpr int kMaxZoneMinutes = 14 * 60;
// "+HH:MM" or "-HH:MM" within that range, in minutes east of UTC; nullopt
// for any other text.
std::optional<int> ParseZoneOffset(std::string_view text);
// "+02:00", "-05:30": the form of the EXIF offset tags.
std::string ZoneOffsetText(int minutes);

// The three EXIF dates of a read document, each when it holds a date.
struct ExifDates {
    std::optional<DateTimeParts> original;   // DateTimeOriginal
    std::optional<DateTimeParts> digitized;  // DateTimeDigitized
    std::optional<DateTimeParts> modified;   // DateTime
    bool any() const { return original || digitized || modified; }
    // The date the photo is known by: DateTimeOriginal, else the others.
    std::optional<DateTimeParts> shown() const { return original ? original : (digitized ? digitized : modified); }
};
ExifDates ReadExifDates(const Texif_stl& document);

// OffsetTimeOriginal, else OffsetTime; "" when the photo has neither.
std::string ReadZone(const Texif_stl& document);

enum class ShiftResult { Shifted, NoDate, OutOfRange };
// Moves the EXIF dates the document has by `seconds`, and with otherPlaces
// the XMP dates that mirror them and an IPTC 2:55/2:60. Sub-seconds and
// time zones stay. Nothing changes unless the result is Shifted.
ShiftResult ShiftDocumentDates(Texif_stl& document, std::int64_t seconds, bool otherPlaces,
                               metadata::PlacesNotUpdated& notUpdated);
// Writes the zone of each EXIF date the document has (OffsetTimeOriginal,
// OffsetTimeDigitized, OffsetTime), and with otherPlaces the zone of the
// mirrored XMP dates and of IPTC 2:60. False when the photo has no date.
bool StoreZone(Texif_stl& document, int minutes, bool otherPlaces, metadata::PlacesNotUpdated& notUpdated);

// What tells one camera from another: Make, Model and the body's serial
// number where the photo has one.
struct CameraIdentity {
    std::string make;
    std::string model;
    std::string serial;
    friend bool operator==(const CameraIdentity&, const CameraIdentity&) = default;
    // "Make Model" (the make left out when the model names its brand), with
    // "#serial"; "" for a photo that names no camera.
    std::string Text() const;
    // Whether Make or Model contains `text`, ignoring case.
    bool Matches(std::string_view text) const;
};
CameraIdentity ReadCameraIdentity(const Texif_stl& document);

// The date and time a file name holds (the folder and the extension are
// left out): IMG_20190704_153012, PXL_20230101_120000123,
// IMG-20190704-WA0001 (a date alone is midnight),
// Screenshot_2019-07-04-15-30-12, 2019-07-04 15.30.12, 20190704_153012,
// 2019-07-04.01.Caption. nullopt when it holds none.
std::optional<DateTimeParts> DateFromFileName(std::string_view name);

}  // namespace lumitag
