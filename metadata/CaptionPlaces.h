// The caption places other programs read beside EXIF: the XMP packet (APP1)
// and the IPTC block in the Photoshop resources (APP13), found among the
// segments the EXIF engine keeps raw and written back through them.
#pragma once

#include <optional>
#include <string>

#include "metadata/XmpPacket.h"

class Texif_stl;

namespace lumitag::metadata {

struct OtherCaptions {
    std::optional<std::string> xmpDescription;  // dc:description
    std::optional<std::string> xmpCreator;      // dc:creator
    std::optional<std::string> iptcCaption;     // 2:120 Caption-Abstract
    std::optional<std::string> iptcByLine;      // 2:80 By-line
    bool xmpDamaged = false;
    bool iptcDamaged = false;
};

// Nothing when the document has no such packet or block. The packet is parsed only when its text mentions a caption property, and
// not at all without parseXmp.
OtherCaptions ReadOtherCaptions(const Texif_stl& document, bool parseXmp = true);

struct CaptionWrite {
    std::optional<std::string> description;  // set: edited; empty removes
    std::optional<std::string> artist;
    // Set: the EXIF date was edited; nullopt inside removes it.
    std::optional<std::optional<DateTimeFields>> date;
};

struct PlacesNotUpdated {
    bool xmp = false;   // damaged packet, or one that outgrows its segment
    bool iptc = false;  // damaged block, or a text its character set cannot hold
    bool any() const { return xmp || iptc; }
};

// Brings the XMP packet and an existing IPTC block in step with the edits,
// creating a packet when there is none and a caption to store. A place that
// cannot be updated keeps its bytes. Marks the document modified when a
// segment changed.
PlacesNotUpdated WriteOtherCaptions(Texif_stl& document, const CaptionWrite& edits);

// A change of the dates themselves: a shift, a time zone or both.
struct DateWrite {
    XmpPacket::DateChange change;     // empty: the dates stay
    std::optional<std::string> zone;  // "+02:00"
};

// Brings the XMP dates that mirror the EXIF dates and an existing IPTC
// 2:55/2:60 in step with the date change; nothing is created. A place that
// cannot be updated keeps its bytes.
PlacesNotUpdated WriteOtherDates(Texif_stl& document, const DateWrite& edits);

}  // namespace lumitag::metadata
