// One caption field as each place holds it, and the value shown for it:
// EXIF first, then XMP, then IPTC.
#pragma once

#include <optional>
#include <string>

namespace lumitag::metadata {

struct FieldSources {
    std::string exif;                 // empty: no EXIF value
    std::optional<std::string> xmp;   // nullopt: no such property
    std::optional<std::string> iptc;  // nullopt: no such dataset

    // The first non-empty of EXIF, XMP and IPTC.
    const std::string& Shown() const;
    // Two places hold different non-empty texts.
    bool Disagree() const;
    // One line per place that holds the field: "EXIF: text".
    std::string Listing() const;
};

}  // namespace lumitag::metadata
