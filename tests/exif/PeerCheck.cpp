/*
 * Runs exiftool and exiv2 as external commands and parses their text output, so a written copy can
 * be compared with its source. ExiftoolTags yields group, name and value triples, which
 * ChangedValues matches by group and name after applying the two filters in the unnamed namespace.
 * NewWarnings diffs the validation warnings of two files, and Exiv2Values maps exiv2 keys to
 * values.
 */
#include "PeerCheck.h"

#include "support/TestSupport.h"

#include <regex>
#include <sstream>

namespace peers {

namespace {

bool IsExifOrMakerNote(const std::string& group)
{
    // rfind with start position 0 can only match at the beginning, so this is a prefix test on the
    // group.
    return group.rfind("EXIF:", 0) == 0 || group.rfind("MakerNotes:", 0) == 0;
}

bool IsEditedOrLocation(const std::string& name)
{
    static const std::set<std::string> edited = {"ImageDescription", "UserComment", "Artist",
                                                 "DateTimeOriginal", "ModifyDate", "CreateDate"};
    // The substring tests drop any name that contains Offset or Start, such as ThumbnailOffset,
    // along with the names in the set.
    return edited.count(name) || name.find("Offset") != std::string::npos ||
           name.find("Start") != std::string::npos || name == "GPSInfo" || name == "ExifVersion";
}

std::set<std::string> ValidateWarnings(const std::string& path)
{
    const auto result = testsupport::RunCommand({"exiftool", "-validate", "-warning", "-a", "-s3", path});
    static const std::regex tolerated(
        R"(^(\d+ Warnings?|OK)\b|Validate|Missing required|are out of order|out of sequence|Odd offset)");
    std::set<std::string> warnings;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // Only the text after the first ']' is compared, with its leading spaces removed; a line
        // with no ']' is kept whole.
        const std::size_t bracket = line.find(']');
        std::string text = bracket == std::string::npos ? line : line.substr(bracket + 1);
        text.erase(0, text.find_first_not_of(' '));
        if (!text.empty() && !std::regex_search(text, tolerated))
            warnings.insert(text);
    }
    return warnings;
}

}  // namespace

std::vector<Tag> ExiftoolTags(const std::string& path)
{
    const auto result = testsupport::RunCommand({"exiftool", "-a", "-u", "-G0:1", "-s", "-charset", "exif=utf8", path});
    std::vector<Tag> tags;
    // Captures the bracketed group, the tag name and the value after ': '; lines of any other
    // shape are skipped.
    static const std::regex line(R"(^\[([^\]]+)\]\s+(\S+)\s*: (.*)$)");
    std::istringstream lines(result.output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line))
            tags.push_back({match[1], match[2], match[3]});
    }
    return tags;
}

std::vector<std::string> ChangedValues(const std::string& source, const std::string& copy)
{
    return ChangedValues(ExiftoolTags(source), ExiftoolTags(copy));
}

std::vector<std::string> ChangedValues(const std::vector<Tag>& source, const std::vector<Tag>& copy)
{
    // A multimap, since -a lists repeated tags: a source value counts as kept when any copy value
    // under its key equals it, and the first copy value is the one reported.
    std::multimap<std::string, std::string> after;
    for (const Tag& tag : copy)
        after.emplace(tag.group + " " + tag.name, tag.value);
    std::vector<std::string> changed;
    for (const Tag& tag : source) {
        if (!IsExifOrMakerNote(tag.group) || IsEditedOrLocation(tag.name))
            continue;
        const std::string key = tag.group + " " + tag.name;
        auto range = after.equal_range(key);
        bool same = false;
        for (auto it = range.first; it != range.second && !same; ++it)
            same = it->second == tag.value;
        if (!same)
            changed.push_back(key + ": '" + tag.value + "' -> '" +
                              (range.first == range.second ? "(missing)" : range.first->second) + "'");
    }
    return changed;
}

std::set<std::string> NewWarnings(const std::string& source, const std::string& copy)
{
    const std::set<std::string> before = ValidateWarnings(source);
    std::set<std::string> added;
    for (const std::string& warning : ValidateWarnings(copy))
        if (!before.count(warning))
            added.insert(warning);
    return added;
}

std::map<std::string, std::string> Exiv2Values(const std::string& path)
{
    // Lines of key, type, count and value; parsed by hand, as values can be
    // long enough to exhaust a regex engine's stack.
    const auto result = testsupport::RunCommand({"exiv2", "-q", "-pa", path});
    std::map<std::string, std::string> values;
    std::istringstream lines(result.output);
    for (std::string text; std::getline(lines, text);) {
        std::istringstream fields(text);
        std::string key, type, count;
        // Lines with fewer than three fields are skipped; everything after the count, spaces
        // included, is the value.
        if (!(fields >> key >> type >> count))
            continue;
        std::string value;
        std::getline(fields, value);
        value.erase(0, value.find_first_not_of(' '));
        // emplace keeps the first value when a key repeats.
        values.emplace(key, value);
    }
    return values;
}

}  // namespace peers
