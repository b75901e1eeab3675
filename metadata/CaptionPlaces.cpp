#include "metadata/CaptionPlaces.h"

#include <algorithm>
#include <cstring>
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

// True when the packet was stored, or needed no change.
bool WriteXmp(Texif_stl& document, const CaptionWrite& edits)
{
    auto& markers = document.markers;
    const auto found = FindXmp(markers);
    std::optional<XmpPacket> packet;
    if (found != markers.end()) {
        packet = XmpPacket::Parse(PacketText(*found));
        if (!packet)
            return false;
    } else if (HasCaptionToStore(edits)) {
        packet.emplace();
    } else {
        return true;
    }
    if (!ApplyToPacket(*packet, edits))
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

// True when the block was stored, needed no change, or does not exist.
bool WriteIptc(Texif_stl& document, const CaptionWrite& edits)
{
    if (!edits.description && !edits.artist)
        return true;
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
    bool changed = false;
    auto set = [&](std::uint8_t number, const std::optional<std::string>& text) {
        if (!text)
            return true;
        const auto result = records->SetText(number, *text);
        changed |= result == IptcRecords::SetResult::Changed;
        return result != IptcRecords::SetResult::CannotEncode;
    };
    if (!set(IptcRecords::kCaption, edits.description) || !set(IptcRecords::kByLine, edits.artist))
        return false;
    if (!changed)
        return true;
    iptc->data = records->Serialize();
    if (PhotoshopResource* digest = resources->Find(PhotoshopResources::kIptcDigest))
        digest->data = IptcDigest(iptc->data);
    ReplaceResources(document.markers, resources->Serialize());
    document.modified = true;
    return true;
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
    result.xmp = !WriteXmp(document, edits);
    result.iptc = !WriteIptc(document, edits);
    return result;
}

}  // namespace lumitag::metadata
