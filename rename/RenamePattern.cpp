/*
 * Turns a rename pattern and one record into a new file name. Expansion walks the pattern once,
 * copying plain characters and replacing each %-specifier with a date part, folder name, the
 * record's description, comment or artist text, its old name or an index. After each specifier it
 * reads an optional numeric suffix that pads a number or cuts a text by characters. The index
 * comes through an IndexOfRecord callback: FolderNumbering keeps one counter per reset unit as a
 * folder's records are fed in order, while RenameIndex recounts the folder's list on each call,
 * and both restart when ResetKey changes between neighbouring records. BuildNewFileName cleans the
 * result and appends the lower-cased extension.
 */
#include "rename/RenamePattern.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "localisation/Kivlocal.h"
#include "util/Utf8.h"
#include "util/kivUtil.h"

namespace lumitag {

namespace {

constexpr std::size_t kToEnd = std::string::npos;

// ---- values of one record

struct RecordValues {
    DateTimeParts date;
    int weekday = 7;  // 1 = Sunday ... 7 = Saturday
    std::string oldName;
    std::string folderName;
    std::string upperFolderName;
};

// The last component of a path without trailing delimiter, and the path
// that is left before it ("" for the file-system root).
std::string LastComponent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentPath(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

RecordValues ValuesOf(const Titem& record, const std::string& rootFolder)
{
    RecordValues values;
    // A value that is no date expands as day 0, like a record without date.
    values.date = DecodeDateTime(record.dateTime).value_or(*DecodeDateTime(kNoDate));
    const int weekday = DayOfWeek(record.dateTime);
    values.weekday = weekday != 0 ? weekday : DayOfWeek(kNoDate);
    values.oldName = kivUtil::FileNameWithoutExtension(record.fileName);
    // The file's folder, from the full path so that a record named by a full
    // path gets its own folder rather than one made up from the root.
    const std::string folderPath = ParentPath(FullFileName(record.fileName, rootFolder));
    values.folderName = LastComponent(folderPath);
    // Example: "/photos/2021/a.jpg" gives folderName "2021" and upperFolderName "photos"; a file
    // directly under "/" gives "" for both.
    values.upperFolderName = folderPath.empty() ? std::string() : LastComponent(ParentPath(folderPath));
    return values;
}

std::string LowerCaseExtension(const std::string& fileName)
{
    return QString::fromStdString(kivUtil::FileExtension(fileName)).toLower().toStdString();
}

// Entry `index` of a localised ";"-separated list, "" when it is missing.
std::string NameListEntry(const char* key, int index, int language)
{
    const std::string list = TextOfKey(key, language);
    std::size_t start = 0;
    // Skips `index` separators: in "Jan;Feb;Mar", entry 1 starts at 4 and ends at the ';' at 7,
    // giving "Feb". An index of 0 or less gives the first entry, and an index past the last gives
    // "".
    for (int i = 0; i < index; ++i) {
        start = list.find(';', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const auto end = list.find(';', start);
    return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// ---- suffixes

struct Suffix {
    int count = 0;
    bool hasColon = false;
    bool hasLength = false;  // digits followed the ":"
    int length = 0;
};

// Reads a run of digits at pos, saturating at kMaxSuffixNumber.
int ReadDigits(const std::string& pattern, std::size_t& pos, bool& any)
{
    long long value = 0;
    any = false;
    while (pos < pattern.size() && pattern[pos] >= '0' && pattern[pos] <= '9') {
        value = std::min<long long>(value * 10 + (pattern[pos] - '0'), kMaxSuffixNumber);
        any = true;
        ++pos;
    }
    return static_cast<int>(value);
}

Suffix ReadSuffix(const std::string& pattern, std::size_t& pos)
{
    Suffix suffix;
    bool any = false;
    // Example: "3:2" gives count 3 and length 2, with hasColon and hasLength set; "3:" sets
    // hasColon only. Parsing stops at the first other character.
    suffix.count = ReadDigits(pattern, pos, any);
    if (pos < pattern.size() && pattern[pos] == ':') {
        ++pos;
        suffix.hasColon = true;
        suffix.length = ReadDigits(pattern, pos, suffix.hasLength);
    }
    return suffix;
}

std::string NumberText(long long value, const Suffix& suffix)
{
    std::string text = std::to_string(value);
    // The width counts a minus sign: -5 with count 3 becomes "-05".
    const std::size_t width = static_cast<std::size_t>(std::min(suffix.count, kMaxPaddedDigits));
    if (text.size() < width)
        text.insert(value < 0 ? 1 : 0, width - text.size(), '0');
    return text;
}

// `count` characters from character `first` (0-based); kToEnd for the rest.
std::string CutCharacters(const std::string& text, std::size_t first, std::size_t count)
{
    std::size_t index = 0, begin = text.size(), end = text.size();
    // Counts UTF-8 characters, not bytes, and notes the byte offsets where characters first and
    // first + count start; a first past the end gives "".
    kivUtil::utf8::ForEachCharacter(text, [&](std::size_t pos, std::size_t, char32_t) {
        if (index == first)
            begin = pos;
        if (count != kToEnd && index == first + count && end == text.size())
            end = pos;
        ++index;
    });
    return begin < end ? text.substr(begin, end - begin) : std::string();
}

std::string TextPiece(const std::string& text, const Suffix& suffix)
{
    std::string piece;
    const auto count = static_cast<std::size_t>(suffix.count);
    // With "IMG_1234", "%F3" and "%F3:0" give "IMG" (the first 3 characters), "%F5:" gives "1234"
    // (from the 5th character on) and "%F5:2" gives "12"; in the colon forms the count is 1-based.
    if (suffix.count == 0)
        piece = text;
    else if (!suffix.hasColon || (suffix.hasLength && suffix.length == 0))
        piece = CutCharacters(text, 0, count);
    else
        piece = CutCharacters(text, count - 1, suffix.hasLength ? static_cast<std::size_t>(suffix.length) : kToEnd);
    return kivUtil::TrimControls(piece);
}

// ---- expansion

class Expansion {
public:
    Expansion(const std::string& pattern, const Titem& record, const IndexOfRecord& indexOf,
              const std::string& rootFolder, int language)
        : pattern_(pattern), record_(record), indexOf_(indexOf), values_(ValuesOf(record, rootFolder)),
          language_(language)
    {
    }

    std::string Run()
    {
        while (pos_ < pattern_.size()) {
            const char c = pattern_[pos_++];
            if (c != '%')
                out_ += c;
            else if (pos_ < pattern_.size())
                Specifier(pattern_[pos_++]);
            // A "%" at the very end is dropped.
        }
        return out_;
    }

private:
    bool Take(char letter)
    {
        if (pos_ < pattern_.size() && pattern_[pos_] == letter) {
            ++pos_;
            return true;
        }
        return false;
    }

    void Number(long long value) { out_ += NumberText(value, ReadSuffix(pattern_, pos_)); }
    void Text(const std::string& value) { out_ += TextPiece(value, ReadSuffix(pattern_, pos_)); }

    // A number, or one of two name lists when its letter is doubled and then
    // followed by the short form's letter.
    void NumberOrName(int number, char longLetter, char shortLetter, const char* longKey, const char* shortKey,
                      int entry)
    {
        const char* key = nullptr;
        // Both checks run: "%MM" picks the long list, while "%MMm" and "%Mm" both pick the short
        // one, since the second Take decides alone. With neither, the value stays a number.
        if (Take(longLetter))
            key = longKey;
        if (Take(shortLetter))
            key = shortKey;
        if (key)
            Text(NameListEntry(key, entry, language_));
        else
            Number(number);
    }

    void Specifier(char letter)
    {
        const auto& date = values_.date;
        switch (letter) {
        case 'Y': Number(date.year); break;
        case 'y': Number(date.year % 100); break;
        case 'h': Number(date.hour); break;
        case 'm': Number(date.minute); break;
        case 's': Number(date.second); break;
        case 'M':
            NumberOrName(date.month, 'M', 'm', "_long_months", "_short_months", date.month - 1);
            break;
        case 'D':
            // weekday counts from 1 = Sunday, so entry 0 of each day list is Sunday; month 1
            // likewise takes entry 0.
            NumberOrName(date.day, 'D', 'd', "_long_days", "_short_days", values_.weekday - 1);
            break;
        case 'N': {
            ResetUnit unit = kNoReset;
            // A reset letter right after N is taken before the suffix: "%NM3" restarts each month
            // and pads to three digits, while "%N3" never restarts.
            if (pos_ < pattern_.size() && IsResetUnit(pattern_[pos_]))
                unit = pattern_[pos_++];
            Number(indexOf_(unit));
            break;
        }
        case 'P': Text(Take('P') ? values_.upperFolderName : values_.folderName); break;
        case 'I': Text(record_.imageDescription); break;
        case 'U': Text(record_.userComment); break;
        case 'A': Text(record_.artist); break;
        case 'F': Text(values_.oldName); break;
        default:
            // An unknown letter is copied back with its "%" and reads no suffix, so "%%" gives
            // "%%".
            out_ += '%';
            out_ += letter;
            break;
        }
    }

    // The pattern, record and callback are held by reference, so an Expansion must not outlive the
    // arguments it was built from.
    const std::string& pattern_;
    const Titem& record_;
    const IndexOfRecord& indexOf_;
    const RecordValues values_;
    const int language_;
    std::size_t pos_ = 0;
    std::string out_;
};

}  // namespace

// ---- index counter

bool IsResetUnit(char letter)
{
    return letter == 'Y' || letter == 'M' || letter == 'D' || letter == 'h' || letter == 'm' || letter == 's';
}

std::string ResetKey(DateTimeValue dateTime, ResetUnit unit)
{
    static constexpr const char* kUnits = "YMDhms";
    const char* found = unit == kNoReset ? nullptr : std::strchr(kUnits, unit);
    const auto parts = DecodeDateTime(dateTime);
    if (!found || !parts)
        return {};
    const int fields[] = {parts->year, parts->month, parts->day, parts->hour, parts->minute, parts->second};
    char key[16];
    // Example: 2021-03-07 with unit 'D', two places past 'Y' in "YMDhms", gives "2021", then "03"
    // and "07", that is "20210307". With no unit, or a value DecodeDateTime rejects, the key is
    // "".
    int length = std::snprintf(key, sizeof key, "%04d", fields[0]);
    for (long i = 1; i <= found - kUnits; ++i)
        length += std::snprintf(key + length, sizeof key - static_cast<std::size_t>(length), "%02d", fields[i]);
    return std::string(key, static_cast<std::size_t>(length));
}

long long RenameIndex(const std::vector<Titem>& folderRecords, const Titem& record, int startIndex,
                      ResetUnit unit)
{
    long long counter = static_cast<long long>(startIndex) - 1;
    // Each call counts from the folder's first record and restarts at startIndex whenever two
    // neighbours' keys differ: with start 1 and unit 'M', records dated 5 Jan, 9 Jan and 1 Feb get
    // 1, 2 and 1. The record is found by address, so it must be an element of folderRecords, or
    // the result is -1.
    for (std::size_t i = 0; i < folderRecords.size(); ++i) {
        if (i > 0 && unit != kNoReset &&
            ResetKey(folderRecords[i - 1].dateTime, unit) != ResetKey(folderRecords[i].dateTime, unit))
            counter = static_cast<long long>(startIndex) - 1;
        ++counter;
        if (&folderRecords[i] == &record)
            return counter;
    }
    return -1;
}

FolderNumbering::FolderNumbering(int startIndex) : startIndex_(startIndex) {}

int FolderNumbering::Slot(ResetUnit unit)
{
    static constexpr const char* kUnits = "YMDhms";
    const char* found = unit == kNoReset ? nullptr : std::strchr(kUnits, unit);
    return found ? static_cast<int>(found - kUnits) + 1 : 0;
}

void FolderNumbering::Next(DateTimeValue dateTime)
{
    for (int slot = 0; slot < kUnits; ++slot) {
        const ResetUnit unit = slot == 0 ? kNoReset : "YMDhms"[slot - 1];
        std::string key = ResetKey(dateTime, unit);
        // Slot 0's key is always "", so it starts only on the first record. The other slots
        // restart when this record's key differs from the previous record's, the same neighbour
        // comparison RenameIndex makes, so records fed in folder order get RenameIndex's numbers.
        const bool restart = !started_ || (unit != kNoReset && key != keys_[slot]);
        counters_[slot] = restart ? startIndex_ : counters_[slot] + 1;
        keys_[slot] = std::move(key);
    }
    started_ = true;
}

long long FolderNumbering::Index(ResetUnit unit) const
{
    // Before the first Next every index is -1; Next must be called for a record before its name is
    // built.
    return started_ ? counters_[Slot(unit)] : -1;
}

// ---- file names

std::string BuildNewFileName(const std::string& pattern, const Titem& record, const IndexOfRecord& indexOf,
                             const std::string& rootFolder, const NameCleaning& cleaning, int language)
{
    Expansion expansion(pattern, record, indexOf, rootFolder, language);
    std::string name = expansion.Run();
    if (cleaning.foldAccents)
        name = kivUtil::FoldAccents(name);
    if (cleaning.spacesToUnderscores)
        name = kivUtil::SpacesToUnderscores(name);
    name = kivUtil::ReplaceInvalidChars(name);
    // The extension is appended after the cleaning, which never touches it.
    return name + "." + LowerCaseExtension(record.fileName);
}

std::string BuildNewFileName(const std::string& pattern, const Titem& record, const std::vector<Titem>& folderRecords,
                             int startIndex, const std::string& rootFolder, bool foldAccents,
                             bool spacesToUnderscores, int language)
{
    // Each %N here recounts folderRecords from its start, and record must be an element of that
    // vector, since it is found by address.
    const IndexOfRecord indexOf = [&](ResetUnit unit) {
        return RenameIndex(folderRecords, record, startIndex, unit);
    };
    return BuildNewFileName(pattern, record, indexOf, rootFolder, NameCleaning{foldAccents, spacesToUnderscores},
                            language);
}

}  // namespace lumitag
