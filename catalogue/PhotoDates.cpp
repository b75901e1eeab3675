/*
 * Parses and formats date offsets and time-zone offsets, reads and rewrites the three EXIF dates
 * and their zone tags, names the camera, and pulls a date out of a file name. The kDateTags table
 * ties each EXIF date to its zone tag and to its ExifDates member, so reading, shifting and zone
 * storing walk the same three dates in the same order. Shifting computes every moved date before
 * writing any, so one date that cannot move leaves the document untouched. With otherPlaces, the
 * XMP and IPTC copies go through metadata::WriteOtherDates, and the places it could not update are
 * merged into the caller's notUpdated.
 */
#include "catalogue/PhotoDates.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>

#include "exif/Exif_stl.h"

namespace lumitag {

namespace {

// Tag numbers of IFD0 Make and Model and of the two serial-number tags. ReadCameraIdentity reads
// BodySerialNumber first and falls back to CameraSerialNumber.
constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kBodySerialNumber = 0xA431;
constexpr std::uint16_t kCameraSerialNumber = 0xC62F;
// No offset reaches further than the calendar does.
constexpr std::int64_t kMaxOffsetDays = 10'000LL * 366;

// One of the three EXIF dates and the tag of its time zone.
struct DateTag {
    std::uint16_t date;
    std::uint16_t zone;
    // Pointer to the ExifDates member this date fills, so one loop can read, test and set all
    // three dates through dates.*tag.field.
    std::optional<DateTimeParts> ExifDates::*field;
};
constexpr DateTag kDateTags[] = {
    {Texif_stl::tag_date_time_original, Texif_stl::tag_offset_time_original, &ExifDates::original},
    {Texif_stl::tag_date_time_digitized, Texif_stl::tag_offset_time_digitized, &ExifDates::digitized},
    {Texif_stl::tag_date_time, Texif_stl::tag_offset_time, &ExifDates::modified},
};

// Reads an unsigned number of 1 to maxDigits digits at `at`.
bool ReadNumber(std::string_view text, std::size_t& at, std::size_t maxDigits, std::int64_t& value)
{
    // at is left after the digits read, even when the answer is false; with at most 8 digits the
    // value fits easily in int64.
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && at - start < maxDigits && std::isdigit(static_cast<unsigned char>(text[at])))
        value = value * 10 + (text[at++] - '0');
    // False when no digit was read, or when a digit still follows after maxDigits were taken:
    // "123" with maxDigits 2 reads 12, then fails on the '3'.
    return at > start && (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at])));
}

bool ReadTwoDigits(std::string_view text, std::size_t& at, std::int64_t& value)
{
    const std::size_t start = at;
    // Exactly two digits: "7" fails the length check here, and "123" already fails inside
    // ReadNumber.
    return ReadNumber(text, at, 2, value) && at - start == 2;
}

// Text of a tag up to its first zero byte, without trailing blanks.
std::string TagText(const Texif_stl& document, std::uint16_t tag)
{
    std::string text = document.get_string(tag);
    // With no zero byte, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char, so tolower never receives a negative char value.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

metadata::DateTimeFields Fields(const DateTimeParts& parts)
{
    return {parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second};
}

void Merge(metadata::PlacesNotUpdated& into, const metadata::PlacesNotUpdated& places)
{
    // Flags are only ever added: a place counts as not updated when any write left it so.
    into.xmp |= places.xmp;
    into.iptc |= places.iptc;
}

}  // namespace

std::optional<std::int64_t> ParseDateOffset(std::string_view text)
{
    std::size_t at = 0;
    int sign = 1;
    // A sign is accepted only as the first character; without one the offset is forward.
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        sign = text[at++] == '-' ? -1 : 1;
    std::int64_t days = 0, hours = 0, minutes = 0, seconds = 0;
    // "D " ahead of the time.
    const std::size_t blank = text.find(' ', at);
    // Days are present only when a blank is. The text from the sign up to the blank must be at
    // most eight digits and no more than kMaxOffsetDays, so "1x 2:00" fails because end stops
    // before the blank.
    if (blank != std::string_view::npos) {
        std::size_t end = at;
        if (!ReadNumber(text, end, 8, days) || end != blank || days > kMaxOffsetDays)
            return std::nullopt;
        at = blank + 1;
    }
    // Hours take one or two digits, so "1:00" and "01:00" both read, while minutes take exactly
    // two. Tracing "+1 2:30": days 1, hours 2, minutes 30 gives ((24+2)*60+30)*60 = 95400.
    if (!ReadNumber(text, at, 2, hours) || at >= text.size() || text[at++] != ':' ||
        !ReadTwoDigits(text, at, minutes) || minutes > 59)
        return std::nullopt;
    // Seconds are optional, but anything after the minutes must be ':' plus two digits that end
    // the text, so "1:00x" fails.
    if (at < text.size()) {
        if (text[at++] != ':' || !ReadTwoDigits(text, at, seconds) || seconds > 59 || at != text.size())
            return std::nullopt;
    }
    // Hours beyond a day are taken as they are written: "+36:00" is a day and a half.
    return sign * (((days * 24 + hours) * 60 + minutes) * 60 + seconds);
}

std::string DateOffsetText(std::int64_t seconds)
{
    const char sign = seconds < 0 ? '-' : '+';
    const std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
    // Whole days and the rest of the day: 95400 gives "+1 2:30:00", 3600 gives "+1:00:00" and 0
    // gives "+0:00:00". Days are written only when nonzero, the form ParseDateOffset reads back.
    const std::int64_t days = magnitude / kSecondsPerDay;
    const std::int64_t rest = magnitude % kSecondsPerDay;
    char text[48];
    if (days)
        std::snprintf(text, sizeof text, "%c%lld %lld:%02lld:%02lld", sign, static_cast<long long>(days),
                      static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                      static_cast<long long>(rest % 60));
    else
        std::snprintf(text, sizeof text, "%c%lld:%02lld:%02lld", sign, static_cast<long long>(rest / 3600),
                      static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text;
}

std::optional<int> ParseZoneOffset(std::string_view text)
{
    // The fixed shape is checked first, so the hours sit at indexes 1–2 and the minutes at 4–5.
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':')
        return std::nullopt;
    std::size_t at = 1;
    std::int64_t hours = 0, minutes = 0;
    // Reading from the first three characters confines the hours to indexes 1 and 2.
    if (!ReadTwoDigits(text.substr(0, 3), at, hours))
        return std::nullopt;
    at = 4;
    if (!ReadTwoDigits(text, at, minutes) || minutes > 59)
        return std::nullopt;
    const int total = static_cast<int>(hours * 60 + minutes);
    // "+14:00" gives 840 and passes; "+14:30" gives 870 and fails. Hours are bounded only through
    // this total.
    if (total > kMaxZoneMinutes)
        return std::nullopt;
    return text[0] == '-' ? -total : total;
}

std::string ZoneOffsetText(int minutes)
{
    // The sign is taken from the argument, so 0 is written "+00:00" and -330 is written "-05:30".
    const int magnitude = minutes < 0 ? -minutes : minutes;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

ExifDates ReadExifDates(const Texif_stl& document)
{
    ExifDates dates;
    for (const DateTag& tag : kDateTags) {
        DateTimeParts parts;
        // A date counts only when get_date reads it and IsValidDate accepts the day; the time of
        // day is not checked. Otherwise the member stays empty.
        if (document.get_date(tag.date, parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second) &&
            IsValidDate(parts.year, parts.month, parts.day))
            dates.*tag.field = parts;
    }
    return dates;
}

std::string ReadZone(const Texif_stl& document)
{
    const std::string original = TagText(document, Texif_stl::tag_offset_time_original);
    // An OffsetTimeOriginal that is empty after trimming falls back to OffsetTime;
    // OffsetTimeDigitized is never consulted.
    return original.empty() ? TagText(document, Texif_stl::tag_offset_time) : original;
}

ShiftResult ShiftDocumentDates(Texif_stl& document, std::int64_t seconds, bool otherPlaces,
                               metadata::PlacesNotUpdated& notUpdated)
{
    const ExifDates dates = ReadExifDates(document);
    if (!dates.any())
        return ShiftResult::NoDate;
    // Each date is shifted into a separate ExifDates first, so one date that ShiftDateTime cannot
    // move returns OutOfRange before anything is set.
    ExifDates shifted;
    for (const DateTag& tag : kDateTags) {
        if (!(dates.*tag.field))
            continue;
        shifted.*tag.field = ShiftDateTime(*(dates.*tag.field), seconds);
        if (!(shifted.*tag.field))
            return ShiftResult::OutOfRange;
    }
    // Only dates the document had are written back; missing ones stay missing.
    for (const DateTag& tag : kDateTags)
        if (const auto& d = shifted.*tag.field)
            document.set_date(tag.date, d->year, d->month, d->day, d->hour, d->minute, d->second);
    if (otherPlaces) {
        metadata::DateWrite write;
        // The mirrored XMP and IPTC dates move by the same seconds; a date that cannot move is
        // answered with nullopt.
        write.change = [seconds](const metadata::DateTimeFields& f) -> std::optional<metadata::DateTimeFields> {
            const auto moved = ShiftDateTime({f.year, f.month, f.day, f.hour, f.minute, f.second}, seconds);
            return moved ? std::optional(Fields(*moved)) : std::nullopt;
        };
        Merge(notUpdated, metadata::WriteOtherDates(document, write));
    }
    return ShiftResult::Shifted;
}

bool StoreZone(Texif_stl& document, int minutes, bool otherPlaces, metadata::PlacesNotUpdated& notUpdated)
{
    const ExifDates dates = ReadExifDates(document);
    if (!dates.any())
        return false;
    // Zone tags are written only for dates the document has; a photo with none gets no zone tag
    // and the answer false.
    const std::string zone = ZoneOffsetText(minutes);
    for (const DateTag& tag : kDateTags)
        if (dates.*tag.field)
            document.set_string(tag.zone, zone, 2);
    if (otherPlaces) {
        metadata::DateWrite write;
        write.zone = zone;
        Merge(notUpdated, metadata::WriteOtherDates(document, write));
    }
    return true;
}

std::string CameraIdentity::Text() const
{
    // "NIKON CORPORATION" and "NIKON D70" make "NIKON D70".
    const std::string brand = Lower(make.substr(0, make.find(' ')));
    std::string text = model;
    // With an empty make the model stands alone, and with an empty model the make does.
    if (!make.empty() && Lower(model).find(brand) == std::string::npos)
        text = model.empty() ? make : make + " " + model;
    // The serial is appended as "#serial", led by a blank only when text precedes it.
    if (!serial.empty())
        text += (text.empty() ? "#" : " #") + serial;
    return text;
}

bool CameraIdentity::Matches(std::string_view text) const
{
    const std::string wanted = Lower(std::string(text));
    // A plain substring search of make and model; the serial is not searched, and an empty text
    // matches every camera.
    return Lower(make).find(wanted) != std::string::npos || Lower(model).find(wanted) != std::string::npos;
}

CameraIdentity ReadCameraIdentity(const Texif_stl& document)
{
    CameraIdentity camera{TagText(document, kMake), TagText(document, kModel), TagText(document, kBodySerialNumber)};
    // The body serial is preferred; CameraSerialNumber is read only when it is empty after
    // trimming.
    if (camera.serial.empty())
        camera.serial = TagText(document, kCameraSerialNumber);
    return camera;
}

namespace {

bool ToInt(const std::ssub_match& match, int& value)
{
    // An unmatched or empty group leaves value as it was. The patterns capture only short digit
    // runs, so stoi gets plain digits.
    if (!match.matched || match.length() == 0)
        return false;
    value = std::stoi(match.str());
    return true;
}

// A date whose time may be missing (midnight) but, when written, must be a
// time of day.
std::optional<DateTimeParts> DateOfMatch(const std::smatch& match)
{
    DateTimeParts parts;
    ToInt(match[1], parts.year);
    ToInt(match[2], parts.month);
    ToInt(match[3], parts.day);
    // Minute, second and millisecond are read only when an hour was captured; otherwise
    // DateTimeParts' defaults stand for a date alone.
    if (ToInt(match[4], parts.hour)) {
        ToInt(match[5], parts.minute);
        ToInt(match[6], parts.second);
        // The second pattern has no seventh group, so match[7] is an unmatched sub_match there and
        // the milliseconds keep their default.
        if (match[7].matched)
            ToInt(match[7], parts.millisecond);
    }
    // Names hold camera counters too: a year this far out is no date.
    if (parts.year < 1800 || parts.year > 2199 || !IsValidDate(parts.year, parts.month, parts.day) ||
        !IsValidTime(parts.hour, parts.minute, parts.second, parts.millisecond))
        return std::nullopt;
    return parts;
}

}  // namespace

std::optional<DateTimeParts> DateFromFileName(std::string_view name)
{
    // The base name without its extension.
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 is kept, so a hidden-style name is not cut down to nothing.
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    const std::string text(name);
    // Digits run together (20190704_153012, PXL_20230101_120000123) or in
    // groups (2019-07-04 15.30.12, Screenshot_2019-07-04-15-30-12); neither
    // may touch another digit. A time follows a blank, '_', '-' or 'T' and
    // never a '.', so Lumitag's own "2019-07-04.01.Caption" is a date alone.
    static const std::regex kForms[] = {
        std::regex(R"((?:^|[^0-9])(\d{4})(\d{2})(\d{2})(?:[_ T-]?(\d{2})(\d{2})(\d{2})(\d{3})?)?(?=[^0-9]|$))"),
        std::regex(R"((?:^|[^0-9])(\d{4})[-_.](\d{2})[-_.](\d{2})(?:[_ T-](\d{2})[-_.:h](\d{2})[-_.:m](\d{2}))?(?=[^0-9]|$))"),
    };
    std::optional<DateTimeParts> found;
    std::ptrdiff_t foundAt = -1;
    for (const std::regex& form : kForms) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), form); it != std::sregex_iterator(); ++it) {
            const auto date = DateOfMatch(*it);
            if (!date)
                continue;
            // Each pattern contributes only its first match that is a real date (the break).
            // Across the patterns, the earliest year position wins, and a tie keeps the compact
            // form. In "20190704 2018-01-01", form one's date at 0 stays and form two's at 9 is
            // not taken.
            if (!found || it->position(1) < foundAt) {
                found = date;
                foundAt = it->position(1);
            }
            break;
        }
    }
    return found;
}

}  // namespace lumitag
