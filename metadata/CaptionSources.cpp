/*
 * Chooses which copy of a caption field to show and detects conflicting copies; an empty text
 * counts as absent for both, while Listing names every place that holds one.
 */
#include "metadata/CaptionSources.h"

namespace lumitag::metadata {

const std::string& FieldSources::Shown() const
{
    if (!exif.empty())
        return exif;
    if (xmp && !xmp->empty())
        return *xmp;
    // Static, so the returned reference stays valid after the call.
    static const std::string kNone;
    return iptc ? *iptc : kNone;
}

bool FieldSources::Disagree() const
{
    const std::string* first = nullptr;
    for (const std::string* value : {&exif, xmp ? &*xmp : nullptr, iptc ? &*iptc : nullptr}) {
        if (!value || value->empty())
            continue;
        if (first && *first != *value)
            return true;
        first = value;
    }
    return false;
}

std::string FieldSources::Listing() const
{
    std::string text = "EXIF: " + exif;
    if (xmp)
        text += "\nXMP: " + *xmp;
    if (iptc)
        text += "\nIPTC: " + *iptc;
    return text;
}

}  // namespace lumitag::metadata
