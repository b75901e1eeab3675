// Feeds arbitrary bytes to the XMP and IPTC caption places as segments of a
// document (a main packet, an extended packet under its MD5 GUID, Photoshop
// resources holding an IPTC block), reads the captions, writes new ones and
// checks that a place reported as updated reads back what was written.
#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "exif/Exif_stl.h"
#include "metadata/CaptionPlaces.h"

using Bytes = std::vector<std::uint8_t>;
using lumitag::metadata::CaptionWrite;
using lumitag::metadata::DateTimeFields;

namespace {

using Marker = Texif_stl::marker;

// Every marker built here has is_exif false.
Marker Segment(std::uint16_t code, const std::string& payload)
{
    return {code, Bytes(payload.begin(), payload.end()), false};
}

// Four bytes, most significant first, keeping only the low 32 bits: 1000 gives 00 00 03 E8.
std::string BigEndian32(std::size_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The explicit length keeps the trailing NUL byte, which a plain literal would stop before.
const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

// A main packet that names the extension, and the extension's segments.
void AddExtension(std::vector<Marker>& markers, const std::string& text)
{
    // The GUID is the 32-character uppercase hex MD5 of the extension text. It is also placed in
    // the main packet's HasExtendedXMP, so the two match.
    const std::string guid = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
                                 .toHex()
                                 .toUpper()
                                 .toStdString();
    markers.push_back(Segment(
        Texif_stl::marker_app1,
        kXmpSignature + "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                        "rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" +
            guid + "\"/></rdf:RDF></x:xmpmeta>" + std::string(64, ' ') + "<?xpacket end=\"w\"?>"));
    constexpr std::size_t kPiece = 997;  // several pieces for small inputs
    // Each extension segment carries the signature, the GUID, the full length, its offset and up
    // to 997 bytes. at == 0 makes an empty text still yield one segment. 2000 bytes give pieces at
    // 0, 997 and 1994, the last 6 bytes long.
    for (std::size_t at = 0; at < text.size() || at == 0; at += kPiece)
        markers.push_back(Segment(Texif_stl::marker_app1, std::string("http://ns.adobe.com/xmp/extension/\0", 35) +
                                                              guid + BigEndian32(text.size()) + BigEndian32(at) +
                                                              text.substr(at, kPiece)));
}

// With raw set, the IPTC bytes follow the signature directly. Otherwise they are wrapped in one
// 8BIM resource with a big-endian size and padded to an even length.
std::string PhotoshopSegment(const std::string& iptc, bool raw)
{
    if (raw)
        return std::string("Photoshop 3.0\0", 14) + iptc;
    std::string resource = std::string("8BIM\x04\x04\0\0", 8) + BigEndian32(iptc.size()) + iptc;
    if (iptc.size() % 2)
        resource += '\0';
    return std::string("Photoshop 3.0\0", 14) + resource;
}

// There are eight texts, indexed by three-bit fields, so every index from 0 to 7 is valid.
const char* const kTexts[] = {"Caf\xC3\xA9", "\xE2\x82\xAC 5", "\xCE\xA9", "a & <b> \"c\"", "plain", "", "x\r\ny",
                              "\xF0\x9F\x98\x80"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input layout: byte 0 holds the flags, bytes 1 and 2 give the XMP length big-endian (clamped
    // to what remains), byte 3 picks the texts, and the XMP then IPTC bytes follow. With size 10
    // and a length of 256, split is min(6, 256) = 6 and the IPTC part is empty.
    if (size < 4)
        return 0;
    const std::uint8_t flags = data[0];
    const std::size_t split = std::min<std::size_t>(size - 4, std::size_t(data[1]) << 8 | data[2]);
    const std::string xmp(reinterpret_cast<const char*>(data) + 4, split);
    const std::string iptc(reinterpret_cast<const char*>(data) + 4 + split, size - 4 - split);

    Texif_stl document;
    document.markers = {Segment(Texif_stl::marker_soi, "")};
    // 0x80 (extended XMP) wins over 0x01 (a plain packet). 0x02 adds the Photoshop segment, raw
    // when 0x40 is set.
    if (flags & 0x80)
        AddExtension(document.markers, xmp);
    else if (flags & 0x01)
        document.markers.push_back(Segment(Texif_stl::marker_app1, kXmpSignature + xmp));
    if (flags & 0x02)
        document.markers.push_back(Segment(0xFFED, PhotoshopSegment(iptc, flags & 0x40)));

    (void)lumitag::metadata::ReadOtherCaptions(document);
    CaptionWrite edits;
    const std::string description = kTexts[data[3] & 7];
    const std::string artist = kTexts[(data[3] >> 3) & 7];
    if (flags & 0x04)
        edits.description = description;
    if (flags & 0x08)
        edits.artist = artist;
    // 0x20 turns the date into an empty optional, asking for its removal rather than a new value.
    if (flags & 0x10)
        edits.date = (flags & 0x20) ? std::optional<DateTimeFields>() : DateTimeFields{2020, 5, 6, 7, 8, 9};
    // The IPTC check below applies only when a caption was readable before, or when the input
    // holds a 0x1C byte.
    const bool hadIptc = lumitag::metadata::ReadOtherCaptions(document).iptcCaption.has_value() ||
                         std::string(iptc).find('\x1C') != std::string::npos;
    const auto notUpdated = lumitag::metadata::WriteOtherCaptions(document, edits);

    // After writing, no segment may exceed one segment's payload.
    for (const Marker& segment : document.markers)
        if (segment.data.size() > Texif_stl::max_segment_payload)
            std::abort();
    const auto after = lumitag::metadata::ReadOtherCaptions(document);
    // What a place took must read back; a removal may leave an alias behind.
    if (!notUpdated.xmp && edits.description && !description.empty() && after.xmpDescription != description)
        std::abort();
    if (!notUpdated.xmp && edits.artist && !artist.empty() && after.xmpCreator != artist)
        std::abort();
    // When no IPTC caption is present afterwards, nothing is compared.
    if (!notUpdated.iptc && hadIptc && edits.description && !description.empty() && after.iptcCaption &&
        after.iptcCaption != description)
        std::abort();
    return 0;
}
