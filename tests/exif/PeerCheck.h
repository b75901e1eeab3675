// What two independent readers, exiftool and exiv2, make of a file the engine
// wrote, compared with its source.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace peers {

struct Tag {
    std::string group;  // families 0 and 1: "EXIF:IFD0", "MakerNotes:Canon"
    std::string name;
    std::string value;
};

std::vector<Tag> ExiftoolTags(const std::string& path);

// EXIF and maker-note values of `source` that `copy` lacks or holds changed;
// the fields the engine edits and the tags that only say where data lies
// are left out. Each as "group name: 'old' -> 'new'".
std::vector<std::string> ChangedValues(const std::string& source, const std::string& copy);
std::vector<std::string> ChangedValues(const std::vector<Tag>& source, const std::vector<Tag>& copy);

// exiftool -validate warnings of `copy` that `source` does not have. Tag
// order, word alignment and missing required tags are layout choices that
// readers tolerate, and are left out.
std::set<std::string> NewWarnings(const std::string& source, const std::string& copy);

// exiv2's reading of a file: key to interpreted value.
std::map<std::string, std::string> Exiv2Values(const std::string& path);

}  // namespace peers
