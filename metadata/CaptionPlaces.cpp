/*
 * Reads and writes the caption and date copies kept outside EXIF: the XMP packet in an APP1
 * segment, with its optional extended packet split over further APP1 segments, and the IPTC
 * records inside the Photoshop resources of the APP13 segments. Every write works on the
 * document's raw marker list. It finds the segments, parses them and runs an edit callback. Only
 * when that callback reports a change does it serialize the result back into segments at their old
 * place and set document.modified. WriteXmp edits the main packet before the extension, because
 * the extension's new MD5 GUID must be written into the main packet before the extension segments
 * are rebuilt under it. A parse or size failure leaves the segments untouched and is reported
 * through PlacesNotUpdated.
 */
#include "metadata/CaptionPlaces.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstdint>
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
// An extension segment: signature, GUID, full length and offset of its
// piece (big-endian), then the piece.
constexpr std::string_view kExtensionSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
// The GUID is 32 characters; the 8 further header bytes are two 32-bit big-endian numbers, the
// full length and this piece's offset.
constexpr std::size_t kGuidSize = 32;
constexpr std::size_t kExtensionHeader = kExtensionSignature.size() + kGuidSize + 8;

bool StartsWith(const Bytes& data, std::string_view signature)
{
    return data.size() >= signature.size() && std::memcmp(data.data(), signature.data(), signature.size()) == 0;
}

bool IsXmpPacket(const Marker& segment)
{
    // EXIF also lives in APP1, so the is_exif flag and the full signature, zero byte included, are
    // what single out the XMP packet.
    return segment.code == Texif_stl::marker_app1 && !segment.is_exif && StartsWith(segment.data, kXmpSignature);
}

template <typename Markers>
auto FindXmp(Markers& markers)
{
    // The first XMP segment, or end() when there is none; as a template it serves const and
    // mutable lists alike and returns the matching iterator type.
    return std::find_if(markers.begin(), markers.end(), IsXmpPacket);
}

bool IsExtension(const Marker& segment)
{
    // The size check guarantees that GuidOf and the BigEndian32 reads in JoinExtension stay within
    // the data.
    return segment.code == Texif_stl::marker_app1 && !segment.is_exif && segment.data.size() >= kExtensionHeader &&
           StartsWith(segment.data, kExtensionSignature);
}

std::string GuidOf(const Marker& extension)
{
    // Precondition: IsExtension holds, so the 32 bytes after the signature exist.
    return {reinterpret_cast<const char*>(extension.data.data()) + kExtensionSignature.size(), kGuidSize};
}

std::uint32_t BigEndian32(const Bytes& bytes, std::size_t at)
{
    // Four bytes from `at` as one big-endian number; the caller keeps at + 3 in range. E.g. 00 00
    // 01 2C gives 300.
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

struct Extension {
    bool present = false;  // some segment carries the GUID
    std::optional<std::string> text;  // set when its pieces cover it whole and agree
};

// The extended packet of the GUID, joined from its pieces in any order.
Extension JoinExtension(const std::vector<Marker>& markers, const std::string& guid)
{
    Extension extension;
    std::string text;
    std::vector<bool> covered;
    bool agree = true;
    for (const Marker& segment : markers) {
        if (!IsExtension(segment) || GuidOf(segment) != guid)
            continue;
        const std::size_t length = BigEndian32(segment.data, kExtensionSignature.size() + kGuidSize);
        const std::size_t offset = BigEndian32(segment.data, kExtensionSignature.size() + kGuidSize + 4);
        const std::size_t size = segment.data.size() - kExtensionHeader;
        // The first matching segment fixes the full length and sizes both buffers; every later
        // piece must declare that same length.
        if (!extension.present) {
            text.assign(length, '\0');
            covered.assign(length, false);
        }
        extension.present = true;
        // A bad piece makes the whole extension unreadable but still counts as present. The test
        // is written as size > length - offset so the sum cannot overflow. E.g. length 100, offset
        // 90, size 20 fails because 20 > 10.
        if (length != text.size() || offset > length || size > length - offset) {
            agree = false;
            continue;
        }
        std::copy(segment.data.begin() + kExtensionHeader, segment.data.end(), text.begin() + static_cast<std::ptrdiff_t>(offset));
        // `covered` records which bytes some piece wrote so that gaps are found; overlapping
        // pieces simply overwrite each other.
        std::fill(covered.begin() + static_cast<std::ptrdiff_t>(offset),
                  covered.begin() + static_cast<std::ptrdiff_t>(offset + size), true);
    }
    // A declared length of zero has nothing to cover, so all_of is true and the text is the empty
    // string.
    if (extension.present && agree && std::all_of(covered.begin(), covered.end(), [](bool b) { return b; }))
        extension.text = std::move(text);
    return extension;
}

// The extension's GUID: the MD5 digest of its text in upper-case hex.
std::string ExtensionGuid(const std::string& text)
{
    // toHex yields lower-case digits; toUpper gives the 32 upper-case characters that kGuidSize
    // expects.
    return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

// The extension segments of the old GUID replaced by the text's, where the
// first of them was (else right after the main packet).
void ReplaceExtension(std::vector<Marker>& markers, const std::string& oldGuid, const std::string& text,
                      const std::string& guid)
{
    // The position is taken before erasing: the index of the first old piece, or just after the
    // main packet. WriteXmp places the main packet before calling this, so FindXmp finds it.
    auto first = std::find_if(markers.begin(), markers.end(),
                              [&](const Marker& m) { return IsExtension(m) && GuidOf(m) == oldGuid; });
    std::size_t position = first != markers.end() ? static_cast<std::size_t>(first - markers.begin())
                                                  : static_cast<std::size_t>(FindXmp(markers) - markers.begin()) + 1;
    markers.erase(std::remove_if(markers.begin(), markers.end(),
                                 [&](const Marker& m) { return IsExtension(m) && GuidOf(m) == oldGuid; }),
                  markers.end());
    // Removed pieces sit at or after that index, so it still names the same place; the clamp
    // covers old pieces that were the last segments.
    position = std::min(position, markers.size());
    // Each piece carries at most this many text bytes, so header plus piece fit one segment
    // payload.
    constexpr std::size_t kPiece = Texif_stl::max_segment_payload - kExtensionHeader;
    std::vector<Marker> segments;
    // An empty text produces no segments at all.
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
        Marker segment{Texif_stl::marker_app1, Bytes(kExtensionSignature.begin(), kExtensionSignature.end()), false};
        segment.data.insert(segment.data.end(), guid.begin(), guid.end());
        // The full length, then this piece's offset, each as four big-endian bytes, as
        // JoinExtension reads them. E.g. with a piece size of 1000, a 2500-byte text gives pieces
        // at offsets 0, 1000 and 2000, each declaring length 2500.
        for (const std::size_t value : {text.size(), at})
            for (int shift = 24; shift >= 0; shift -= 8)
                segment.data.push_back(static_cast<std::uint8_t>(value >> shift));
        const std::size_t end = std::min(text.size(), at + kPiece);
        segment.data.insert(segment.data.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                            text.begin() + static_cast<std::ptrdiff_t>(end));
        segments.push_back(std::move(segment));
    }
    markers.insert(markers.begin() + static_cast<std::ptrdiff_t>(position), segments.begin(), segments.end());
}

bool IsPhotoshop(const Marker& segment)
{
    return segment.code == kApp13 && StartsWith(segment.data, kPhotoshopSignature);
}

std::string_view PacketText(const Marker& segment)
{
    // Precondition: the segment is an XMP packet, so its data is at least as long as the
    // signature.
    return {reinterpret_cast<const char*>(segment.data.data()) + kXmpSignature.size(),
            segment.data.size() - kXmpSignature.size()};
}

// Whether the packet names a caption property or one of its legacy aliases
// (tiff:ImageDescription, tiff:Artist, photoshop:Caption, xmp:Author), with
// whatever prefix. rdf:Description is no caption.
bool MentionsCaption(std::string_view text)
{
    // A cheap substring test that lets reading skip a full parse. HasExtendedXMP is listed so a
    // packet whose captions may sit only in its extension is still parsed. find is case-sensitive,
    // so rdf:Description does not match ":description".
    static const std::string_view kNames[] = {":description", "<description", ":creator", "<creator",
                                              ":ImageDescription", ":Artist", ":Caption", ":Author",
                                              "HasExtendedXMP"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](std::string_view name) { return text.find(name) != std::string_view::npos; });
}

// The resource bytes of all Photoshop segments, in file order.
Bytes JoinedResources(const std::vector<Marker>& markers)
{
    // A resource block may span several APP13 segments, so their payloads are concatenated before
    // parsing.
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
    // Precondition: some Photoshop segment exists (WriteIptc checks), so `first` is valid; the
    // index is taken before the erase, and every removed segment sits at or after it.
    const auto first = std::find_if(markers.begin(), markers.end(), IsPhotoshop);
    const std::size_t position = static_cast<std::size_t>(first - markers.begin());
    markers.erase(std::remove_if(markers.begin(), markers.end(), IsPhotoshop), markers.end());
    constexpr std::size_t kChunk = Texif_stl::max_segment_payload - kPhotoshopSignature.size();
    std::vector<Marker> segments;
    // The segments.empty() condition emits one segment even for empty resources, so the APP13
    // block stays.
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
    // Without EXIF the scan starts at index 1, so the first marker stays first, then passes each
    // following APP0 or APP1. E.g. APP0, APP0, APP13 gives position 2; APP0, APP2 gives 1.
    std::size_t position = markers.empty() ? 0 : 1;
    while (position < markers.size() &&
           (markers[position].code == kApp0 || markers[position].code == Texif_stl::marker_app1))
        ++position;
    return position;
}

bool ApplyToPacket(XmpPacket& packet, const CaptionWrite& edits)
{
    // Only the fields the edit sets are touched; `|=` does not short-circuit, so every setter runs
    // even after one reports a change.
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
    // Only a non-empty caption justifies creating a packet; clearing a field in a file without XMP
    // creates nothing.
    return (edits.description && !edits.description->empty()) || (edits.artist && !edits.artist->empty());
}

// The extended packet that goes with the main one, when there is one.
struct ExtendedPacket {
    std::string guid;
    std::optional<XmpPacket> packet;  // nullopt: its segments are missing
};

// False when the main packet names an extension whose segments are there
// but cannot be read: a caption may hide in it.
bool ReadExtension(const std::vector<Marker>& markers, const XmpPacket& main, ExtendedPacket& extended)
{
    // No GUID named, or one that no segment carries: success with extended.packet left nullopt, so
    // edits reach the main packet only.
    const auto guid = main.ExtensionGuid();
    if (!guid)
        return true;
    extended.guid = *guid;
    Extension extension = JoinExtension(markers, *guid);
    if (!extension.present)
        return true;
    if (extension.text)
        extended.packet = XmpPacket::Parse(*extension.text);
    // Segments present but incomplete, disagreeing or unparsable give false, and the caller writes
    // nothing.
    return extended.packet.has_value();
}

// The captions go to the main packet and leave the extension, so that
// exactly one of each remains; dates are updated where they are.
bool ApplyToExtension(XmpPacket& extension, const CaptionWrite& edits)
{
    // The empty setters clear the extension's copies while ApplyToPacket stores the new values in
    // the main packet.
    bool changed = false;
    if (edits.description)
        changed |= extension.SetDescription("");
    if (edits.artist)
        changed |= extension.SetCreator("");
    if (edits.date)
        changed |= extension.SetMirroredDates(*edits.date);
    return changed;
}

// Runs applyMain on the packet and applyExtension on its extension, and
// stores them when they changed; a new packet is made only when `create`.
// True when the packet was stored, or needed no change.
bool WriteXmp(Texif_stl& document, const std::function<bool(XmpPacket&)>& applyMain,
              const std::function<bool(XmpPacket&)>& applyExtension, bool create)
{
    auto& markers = document.markers;
    const auto found = FindXmp(markers);
    std::optional<XmpPacket> packet;
    ExtendedPacket extended;
    if (found != markers.end()) {
        packet = XmpPacket::Parse(PacketText(*found));
        // A damaged main packet or an unreadable extension aborts before anything is changed.
        if (!packet || !ReadExtension(markers, *packet, extended))
            return false;
    } else if (create) {
        packet.emplace();
    } else {
        return true;
    }
    // The extension is re-serialized with no size limit, since ReplaceExtension splits it over as
    // many segments as it needs.
    bool changed = applyMain(*packet);
    std::optional<std::string> extensionText;
    if (extended.packet && applyExtension(*extended.packet)) {
        extensionText = extended.packet->Serialize(SIZE_MAX);
        if (!extensionText)
            return false;
        // The main packet must name the changed extension's new GUID, and that alone counts as a
        // change of the main packet.
        changed |= packet->SetExtensionGuid(ExtensionGuid(*extensionText));
    }
    if (!changed)
        return true;
    // The main packet must fit one segment beside its signature; nullopt from Serialize returns
    // false with the document still as it was.
    const auto text = packet->Serialize(Texif_stl::max_segment_payload - kXmpSignature.size());
    if (!text)
        return false;
    Marker segment{Texif_stl::marker_app1, Bytes(kXmpSignature.begin(), kXmpSignature.end()), false};
    segment.data.insert(segment.data.end(), text->begin(), text->end());
    // `found` is used only when valid; the insert branch runs only when there was no packet.
    if (found != markers.end())
        *found = std::move(segment);
    else
        markers.insert(markers.begin() + static_cast<std::ptrdiff_t>(NewPacketPosition(markers)), std::move(segment));
    // Rebuilt after the main packet is placed, so ReplaceExtension can fall back to the spot right
    // after it; the old pieces are found by the old GUID.
    if (extensionText)
        ReplaceExtension(markers, extended.guid, *extensionText, ExtensionGuid(*extensionText));
    document.modified = true;
    return true;
}

// Runs `apply` on the records of an existing IPTC block and stores them when
// it answers that they changed; nullopt from it means a value it cannot
// store. True when the block was stored, needed no change, or does not exist.
bool WriteIptc(Texif_stl& document, const std::function<std::optional<bool>(IptcRecords&)>& apply)
{
    // No Photoshop segment: nothing to update, and no block is created.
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
    // nullopt means a text could not be encoded; the edited records are a local copy and are
    // dropped, so no field is stored.
    if (!changed)
        return false;
    if (!*changed)
        return true;
    iptc->data = records->Serialize();
    // An existing digest resource is recomputed over the new records so it keeps matching them; a
    // missing digest is not added.
    if (PhotoshopResource* digest = resources->Find(PhotoshopResources::kIptcDigest))
        digest->data = IptcDigest(iptc->data);
    ReplaceResources(document.markers, resources->Serialize());
    document.modified = true;
    return true;
}

std::optional<bool> ApplyCaptionsToIptc(IptcRecords& records, const CaptionWrite& edits)
{
    bool changed = false;
    // An unset field is skipped and counts as success. The caption goes first, and if it cannot be
    // encoded the By-line is not tried.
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

// The value of `count` decimal digits from `at`, or -1 when the text is too short or a character
// is not a digit. E.g. "12345678", at 4, count 2 gives 56.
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
    // Raw returns the bytes of the first dataset of each number, untranslated.
    const auto date = records.Raw(IptcRecords::kDateCreated);
    const auto time = records.Raw(IptcRecords::kTimeCreated);
    // The time must start with six digits; whatever follows them is taken as the zone and kept.
    const bool timeReadable = time && time->size() >= 6 && DigitsValue(*time, 0, 6) >= 0;
    bool changed = false;
    // The date is changed only when it is exactly eight digits; a malformed date stays, and so
    // does the time with it.
    if (edits.change && date && date->size() == 8 && DigitsValue(*date, 0, 8) >= 0) {
        DateTimeFields fields{DigitsValue(*date, 0, 4), DigitsValue(*date, 4, 2), DigitsValue(*date, 6, 2)};
        if (timeReadable) {
            fields.hour = DigitsValue(*time, 0, 2);
            fields.minute = DigitsValue(*time, 2, 2);
            fields.second = DigitsValue(*time, 4, 2);
        }
        // An empty result from the change leaves both datasets as they are.
        if (const auto updated = edits.change(fields)) {
            char text[16];
            std::snprintf(text, sizeof text, "%04d%02d%02d", updated->year, updated->month, updated->day);
            changed |= records.ReplaceRaw(IptcRecords::kDateCreated, text);
            if (timeReadable) {
                std::snprintf(text, sizeof text, "%02d%02d%02d", updated->hour, updated->minute, updated->second);
                // The old suffix after HHMMSS, the zone, is appended unchanged.
                changed |= records.ReplaceRaw(IptcRecords::kTimeCreated, text + time->substr(6));
            }
        }
    }
    if (edits.zone && timeReadable) {
        // "+02:00" is written "+0200" in IPTC.
        const std::string zone = edits.zone->substr(0, 3) + edits.zone->substr(4);
        // Read again, because the date change above may already have replaced the time.
        const auto current = records.Raw(IptcRecords::kTimeCreated);
        changed |= records.ReplaceRaw(IptcRecords::kTimeCreated, current->substr(0, 6) + zone);
    }
    return changed;
}

bool ApplyDatesToPacket(XmpPacket& packet, const DateWrite& edits)
{
    bool changed = false;
    // A shift and a zone may come together; each is applied on its own.
    if (edits.change)
        changed |= packet.ChangeMirroredDates(edits.change);
    if (edits.zone)
        changed |= packet.SetMirroredZone(*edits.zone);
    return changed;
}

}  // namespace

OtherCaptions ReadOtherCaptions(const Texif_stl& document, bool parseXmp)
{
    OtherCaptions captions;
    const auto found = FindXmp(document.markers);
    // Parsing is skipped without parseXmp or when the packet names no caption property, leaving
    // the XMP fields nullopt and xmpDamaged false.
    if (parseXmp && found != document.markers.end() && MentionsCaption(PacketText(*found))) {
        if (const auto packet = XmpPacket::Parse(PacketText(*found))) {
            captions.xmpDescription = packet->Description();
            captions.xmpCreator = packet->Creator();
            ExtendedPacket extended;
            // The extension is read only for a field the main packet lacks; an unreadable
            // extension is passed over here, not reported as damage.
            if ((!captions.xmpDescription || !captions.xmpCreator) &&
                ReadExtension(document.markers, *packet, extended) && extended.packet) {
                if (!captions.xmpDescription)
                    captions.xmpDescription = extended.packet->Description();
                if (!captions.xmpCreator)
                    captions.xmpCreator = extended.packet->Creator();
            }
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
        // Damaged when the resources do not parse, or when the IPTC resource exists but its
        // records do not; a block without IPTC data is not damaged.
        captions.iptcDamaged = !resources || iptc;
    }
    return captions;
}

PlacesNotUpdated WriteOtherCaptions(Texif_stl& document, const CaptionWrite& edits)
{
    PlacesNotUpdated result;
    // A packet is created only for a non-empty caption. IPTC is touched only when a caption field
    // was edited, since this path writes no IPTC dates.
    result.xmp = !WriteXmp(
        document, [&](XmpPacket& packet) { return ApplyToPacket(packet, edits); },
        [&](XmpPacket& extension) { return ApplyToExtension(extension, edits); }, HasCaptionToStore(edits));
    if (edits.description || edits.artist)
        result.iptc = !WriteIptc(document, [&](IptcRecords& records) { return ApplyCaptionsToIptc(records, edits); });
    return result;
}

PlacesNotUpdated WriteOtherDates(Texif_stl& document, const DateWrite& edits)
{
    const auto apply = [&](XmpPacket& packet) { return ApplyDatesToPacket(packet, edits); };
    PlacesNotUpdated result;
    // The same callback serves main packet and extension, as dates are updated wherever they are;
    // create is false, so no packet is made.
    result.xmp = !WriteXmp(document, apply, apply, false);
    result.iptc = !WriteIptc(document, [&](IptcRecords& records) { return ChangeIptcDates(records, edits); });
    return result;
}

}  // namespace lumitag::metadata
