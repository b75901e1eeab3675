/*
 * Proposes a description and a date for a catalogue entry. The description is chosen by option
 * number: taken from the file name, or one of two given descriptions. The date comes from the EXIF
 * date of the previous file plus one second, else of the next file minus one second, else from the
 * file's modification time, with neighbours in other folders skipped. AddSeconds carries the time
 * across midnight in whole days so that the day-count encoding stays right before 30 December
 * 1899.
 */
#include "catalogue/EditProposals.h"

#include "catalogue/Titem.h"
#include "util/kivUtil.h"

namespace lumitag {

namespace {

constexpr long long kMsPerDay = 86'400'000;

// The EXIF date of a neighbour moved by `seconds`, when the neighbour lies in
// `folder`, can be read and has a date.
std::optional<DateTimeValue> NeighbourDate(const std::string& neighbour, const std::string& folder, int seconds,
                                           Texif_stl::tracer_interface* tracer)
{
    // An empty neighbour path, or one in a different folder from the entry, gives no guess.
    if (neighbour.empty() || kivUtil::FolderPart(neighbour) != folder)
        return std::nullopt;
    Texif_stl document;
    document.tracer = tracer;
    if (!document.read_jpeg(neighbour))
        return std::nullopt;
    const DateTimeValue date = GetExifDate(document);
    // A document without an EXIF date reports kNoDate, which counts as no guess.
    if (date == kNoDate)
        return std::nullopt;
    return AddSeconds(date, seconds);
}

}  // namespace

std::string DescriptionFromFileName(const std::string& path)
{
    std::string name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
    // Example: "/photos/2019.IMG_01.jpg" gives "2019.IMG_01" after the extension is dropped, then
    // "IMG_01" after everything up to the last remaining dot is removed.
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(0, dot + 1);
    return name;
}

std::string ProposedDescription(int option, const std::string& path, const std::string& lastDescription,
                                const std::string& firstDescription)
{
    switch (option) {
    case 1:
        return DescriptionFromFileName(path);
    case 2:
        return lastDescription;
    case 3:
        return firstDescription;
    // Options other than 1 to 3 propose an empty description.
    default:
        return {};
    }
}

std::optional<DateTimeValue> AddSeconds(DateTimeValue value, int seconds)
{
    const auto parts = DecodeDateTime(value);
    if (!parts)
        return std::nullopt;
    const auto midnight = EncodeDate(parts->year, parts->month, parts->day);
    if (!midnight)
        return std::nullopt;
    long long ms = ((parts->hour * 60LL + parts->minute) * 60 + parts->second) * 1000 + parts->millisecond
                   + seconds * 1000LL;
    // Floor division into whole days: 00:00:00.200 minus 1 s gives -800 ms, dayShift -1 and ms
    // 86'399'200, i.e. 23:59:59.200 of the day before.
    const long long dayShift = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    ms -= dayShift * kMsPerDay;
    // Whole days are added to midnight, an integer value, so the shift is right on both sides of
    // day 0; adding a fraction directly would move the time backwards before 30 December 1899.
    const auto day = DecodeDateTime(*midnight + static_cast<double>(dayShift));
    if (!day)
        return std::nullopt;
    DateTimeParts moved = *day;
    moved.millisecond = static_cast<int>(ms % 1000);
    moved.second = static_cast<int>(ms / 1000 % 60);
    moved.minute = static_cast<int>(ms / 60'000 % 60);
    moved.hour = static_cast<int>(ms / 3'600'000);
    return EncodeDateTime(moved);
}

std::optional<DateTimeValue> GuessDate(const ListNeighbours& rows, Texif_stl::tracer_interface* tracer)
{
    const auto guess = GuessDateAndSource(rows, tracer);
    return guess ? std::optional(guess->value) : std::nullopt;
}

std::optional<DateGuess> GuessDateAndSource(const ListNeighbours& rows, Texif_stl::tracer_interface* tracer)
{
    using Source = DateGuess::Source;
    const std::string folder = kivUtil::FolderPart(rows.path);
    // The first source that yields a date wins, in this order.
    if (const auto date = NeighbourDate(rows.previousPath, folder, +1, tracer))
        return DateGuess{*date, Source::PreviousPlusOneSecond};
    if (const auto date = NeighbourDate(rows.nextPath, folder, -1, tracer))
        return DateGuess{*date, Source::NextMinusOneSecond};
    if (const auto date = FileModificationDateTime(rows.path))
        return DateGuess{*date, Source::FileModificationTime};
    return std::nullopt;
}

}  // namespace lumitag
