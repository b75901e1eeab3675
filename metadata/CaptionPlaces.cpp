#include "metadata/CaptionPlaces.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>

#include "exif/Exif_stl.h"
#include "metadata/IptcBlock.h"

namespace lumitag::metadata {

namespace {

using Marker = Texif_stl::marker;

constexpr std::uint16_t kApp0 = 0xFFE0;
constexpr std::uint16_t kApp13 = 0xFFED;
// Signatures with their terminating zero byte.
constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};

bool StartsWith(const Bytes& data, std::string_view signature)
{
    return data.size() >= signature.size() && std::memcmp(data.data(), signature.data(), signature.size()) == 0;
}

bool IsXmpPacket(const Marker& segment)
{
    return segment.code == Texif_stl::marker_app1 && !segment.is_exif && StartsWith(segment.data, kXmpSignature);
}

bool IsPhotoshop(const Marker& segment)
{
    return segment.code == kApp13 && StartsWith(segment.data, kPhotoshopSignature);
}

template <typename Markers>
auto FindXmp(Markers& markers)
{
    return std::find_if(markers.begin(), markers.end(), IsXmpPacket);
}

std::string_view PacketText(const Marker& segment)
{
    return {reinterpret_cast<const char*>(segment.data.data()) + kXmpSignature.size(),
            segment.data.size() - kXmpSignature.size()};
}

// Whether the packet names a caption property or one of its legacy aliases
// (tiff:ImageDescription, tiff:Artist, photoshop:Caption, xmp:Author), with
// whatever prefix. rdf:Description is no caption.
bool MentionsCaption(std::string_view text)
{
    static const std::string_view kNames[] = {":description", "<description", ":creator", "<creator",
                                              ":ImageDescription", ":Artist", ":Caption", ":Author"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](std::string_view name) { return text.find(name) != std::string_view::npos; });
}

// The resource bytes of all Photoshop segments, in file order.
Bytes JoinedResources(const std::vector<Marker>& markers)
{
    Bytes joined;
    for (const Marker& segment : markers)
        if (IsPhotoshop(segment))
            joined.insert(joined.end(), segment.data.begin() + static_cast<std::ptrdiff_t>(kPhotoshopSignature.size()),
                          segment.data.end());
    return joined;
}

// The resources go back where the first Photoshop segment was, split over
// as many segments as they need.
void ReplaceResources(std::vector<Marker>& markers, const Bytes& resources)
{
    const auto first = std::find_if(markers.begin(), markers.end(), IsPhotoshop);
    const std::size_t position = static_cast<std::size_t>(first - markers.begin());
    markers.erase(std::remove_if(markers.begin(), markers.end(), IsPhotoshop), markers.end());
    constexpr std::size_t kChunk = Texif_stl::max_segment_payload - kPhotoshopSignature.size();
    std::vector<Marker> segments;
    for (std::size_t at = 0; at < resources.size() || segments.empty(); at += kChunk) {
        Marker segment{kApp13, Bytes(kPhotoshopSignature.begin(), kPhotoshopSignature.end()), true};
        const std::size_t end = std::min(resources.size(), at + kChunk);
        segment.data.insert(segment.data.end(), resources.begin() + static_cast<std::ptrdiff_t>(at),
                            resources.begin() + static_cast<std::ptrdiff_t>(end));
        segments.push_back(std::move(segment));
    }
    markers.insert(markers.begin() + static_cast<std::ptrdiff_t>(position), segments.begin(), segments.end());
}

// A new packet goes right after the EXIF segment, or after the leading
// APP0/APP1 segments when there is none.
std::size_t NewPacketPosition(const std::vector<Marker>& markers)
{
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (markers[i].code == Texif_stl::marker_app1 && markers[i].is_exif)
            return i + 1;
    std::size_t position = markers.empty() ? 0 : 1;
    while (position < markers.size() &&
           (markers[position].code == kApp0 || markers[position].code == Texif_stl::marker_app1))
        ++position;
    return position;
}

bool ApplyToPacket(XmpPacket& packet, const CaptionWrite& edits)
{
    bool changed = false;
    if (edits.description)
        changed |= packet.SetDescription(*edits.description);
    if (edits.artist)
        changed |= packet.SetCreator(*edits.artist);
    if (edits.date)
        changed |= packet.SetMirroredDates(*edits.date);
    return changed;
}

bool HasCaptionToStore(const CaptionWrite& edits)
{
    return (edits.description && !edits.description->empty()) || (edits.artist && !edits.artist->empty());
}

// Runs `apply` on the packet and stores the packet when it changed; a new
// packet is made only when `create`. True when the packet was stored, or
// needed no change.
bool WriteXmp(Texif_stl& document, const std::function<bool(XmpPacket&)>& apply, bool create)
{
    auto& markers = document.markers;
    const auto found = FindXmp(markers);
    std::optional<XmpPacket> packet;
    if (found != markers.end()) {
        packet = XmpPacket::Parse(PacketText(*found));
        if (!packet)
            return false;
    } else if (create) {
        packet.emplace();
    } else {
        return true;
    }
    if (!apply(*packet))
        return true;
    const auto text = packet->Serialize(Texif_stl::max_segment_payload - kXmpSignature.size());
    if (!text)
        return false;
    Marker segment{Texif_stl::marker_app1, Bytes(kXmpSignature.begin(), kXmpSignature.end()), false};
    segment.data.insert(segment.data.end(), text->begin(), text->end());
    if (found != markers.end())
        *found = std::move(segment);
    else
        markers.insert(markers.begin() + static_cast<std::ptrdiff_t>(NewPacketPosition(markers)), std::move(segment));
    document.modified = true;
    return true;
}

// Runs `apply` on the records of an existing IPTC block and stores them when
// it answers that they changed; nullopt from it means a value it cannot
// store. True when the block was stored, needed no change, or does not exist.
bool WriteIptc(Texif_stl& document, const std::function<std::optional<bool>(IptcRecords&)>& apply)
{
    if (std::none_of(document.markers.begin(), document.markers.end(), IsPhotoshop))
        return true;
    auto resources = PhotoshopResources::Parse(JoinedResources(document.markers));
    if (!resources)
        return false;
    PhotoshopResource* iptc = resources->Find(PhotoshopResources::kIptc);
    if (!iptc)
        return true;  // never created
    auto records = IptcRecords::Parse(iptc->data);
    if (!records)
        return false;
    const std::optional<bool> changed = apply(*records);
    if (!changed)
        return false;
    if (!*changed)
        return true;
    iptc->data = records->Serialize();
    if (PhotoshopResource* digest = resources->Find(PhotoshopResources::kIptcDigest))
        digest->data = IptcDigest(iptc->data);
    ReplaceResources(document.markers, resources->Serialize());
    document.modified = true;
    return true;
}

std::optional<bool> ApplyCaptionsToIptc(IptcRecords& records, const CaptionWrite& edits)
{
    bool changed = false;
    auto set = [&](std::uint8_t number, const std::optional<std::string>& text) {
        if (!text)
            return true;
        const auto result = records.SetText(number, *text);
        changed |= result == IptcRecords::SetResult::Changed;
        return result != IptcRecords::SetResult::CannotEncode;
    };
    if (!set(IptcRecords::kCaption, edits.description) || !set(IptcRecords::kByLine, edits.artist))
        return std::nullopt;
    return changed;
}

int DigitsValue(const std::string& text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// 2:55 CCYYMMDD with 2:60 HHMMSS and its zone, when present: the time and
// its zone are kept apart from a date created alone.
bool ChangeIptcDates(IptcRecords& records, const DateWrite& edits)
{
    const auto date = records.Raw(IptcRecords::kDateCreated);
    const auto time = records.Raw(IptcRecords::kTimeCreated);
    const bool timeReadable = time && time->size() >= 6 && DigitsValue(*time, 0, 6) >= 0;
    bool changed = false;
    if (edits.change && date && date->size() == 8 && DigitsValue(*date, 0, 8) >= 0) {
        DateTimeFields fields{DigitsValue(*date, 0, 4), DigitsValue(*date, 4, 2), DigitsValue(*date, 6, 2)};
        if (timeReadable) {
            fields.hour = DigitsValue(*time, 0, 2);
            fields.minute = DigitsValue(*time, 2, 2);
            fields.second = DigitsValue(*time, 4, 2);
        }
        if (const auto updated = edits.change(fields)) {
            char text[16];
            std::snprintf(text, sizeof text, "%04d%02d%02d", updated->year, updated->month, updated->day);
            changed |= records.ReplaceRaw(IptcRecords::kDateCreated, text);
            if (timeReadable) {
                std::snprintf(text, sizeof text, "%02d%02d%02d", updated->hour, updated->minute, updated->second);
                changed |= records.ReplaceRaw(IptcRecords::kTimeCreated, text + time->substr(6));
            }
        }
    }
    if (edits.zone && timeReadable) {
        // "+02:00" is written "+0200" in IPTC.
        const std::string zone = edits.zone->substr(0, 3) + edits.zone->substr(4);
        const auto current = records.Raw(IptcRecords::kTimeCreated);
        changed |= records.ReplaceRaw(IptcRecords::kTimeCreated, current->substr(0, 6) + zone);
    }
    return changed;
}

}  // namespace

OtherCaptions ReadOtherCaptions(const Texif_stl& document, bool parseXmp)
{
    OtherCaptions captions;
    const auto found = FindXmp(document.markers);
    if (parseXmp && found != document.markers.end() && MentionsCaption(PacketText(*found))) {
        if (const auto packet = XmpPacket::Parse(PacketText(*found))) {
            captions.xmpDescription = packet->Description();
            captions.xmpCreator = packet->Creator();
        } else {
            captions.xmpDamaged = true;
        }
    }
    if (std::none_of(document.markers.begin(), document.markers.end(), IsPhotoshop))
        return captions;
    auto resources = PhotoshopResources::Parse(JoinedResources(document.markers));
    const PhotoshopResource* iptc = resources ? resources->Find(PhotoshopResources::kIptc) : nullptr;
    const auto records = iptc ? IptcRecords::Parse(iptc->data) : std::nullopt;
    if (records) {
        captions.iptcCaption = records->Text(IptcRecords::kCaption);
        captions.iptcByLine = records->Text(IptcRecords::kByLine);
    } else {
        captions.iptcDamaged = !resources || iptc;
    }
    return captions;
}

PlacesNotUpdated WriteOtherCaptions(Texif_stl& document, const CaptionWrite& edits)
{
    PlacesNotUpdated result;
    result.xmp = !WriteXmp(document, [&](XmpPacket& packet) { return ApplyToPacket(packet, edits); },
                           HasCaptionToStore(edits));
    if (edits.description || edits.artist)
        result.iptc = !WriteIptc(document, [&](IptcRecords& records) { return ApplyCaptionsToIptc(records, edits); });
    return result;
}

PlacesNotUpdated WriteOtherDates(Texif_stl& document, const DateWrite& edits)
{
    const auto applyToPacket = [&](XmpPacket& packet) {
        bool changed = false;
        if (edits.change)
            changed |= packet.ChangeMirroredDates(edits.change);
        if (edits.zone)
            changed |= packet.SetMirroredZone(*edits.zone);
        return changed;
    };
    PlacesNotUpdated result;
    result.xmp = !WriteXmp(document, applyToPacket, false);
    result.iptc = !WriteIptc(document, [&](IptcRecords& records) { return ChangeIptcDates(records, edits); });
    return result;
}

}  // namespace lumitag::metadata
