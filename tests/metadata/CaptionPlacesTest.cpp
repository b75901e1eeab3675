// The XMP and IPTC caption places written through the engine's segments,
// checked with exiftool and exiv2.
#include <gtest/gtest.h>

#include "MetadataTestSupport.h"
#include "exif/Exif_stl.h"
#include "metadata/CaptionPlaces.h"

using namespace lumitag::metadata;
using namespace metadatatest;

namespace {

// What validation does: EXIF first, then the other places, one write.
PlacesNotUpdated WriteCaptions(const std::string& path, const CaptionWrite& edits, bool* wrote = nullptr)
{
    // Reads the file anew and changes only the EXIF fields the edits hold. WriteOtherCaptions then
    // updates XMP and IPTC on the same in-memory document.
    Texif_stl document;
    EXPECT_TRUE(document.read_jpeg(path));
    if (edits.description)
        document.set_image_description(*edits.description);
    if (edits.artist)
        document.set_artist(*edits.artist);
    // edits.date holds an optional date: an empty inner value writes default DateTimeFields to all
    // three EXIF dates.
    if (edits.date) {
        const DateTimeFields d = edits.date->value_or(DateTimeFields{});
        document.set_date_time_original(d.year, d.month, d.day, d.hour, d.minute, d.second);
        document.set_date_time(d.year, d.month, d.day, d.hour, d.minute, d.second);
        document.set_date_time_digitized(d.year, d.month, d.day, d.hour, d.minute, d.second);
    }
    const PlacesNotUpdated result = WriteOtherCaptions(document, edits);
    // The file is rewritten only when some place changed, so a write that changes nothing leaves
    // the file's bytes alone; wrote reports which of the two happened.
    const bool modified = document.modified;
    if (modified) {
        EXPECT_TRUE(document.write_jpeg(path));
    }
    if (wrote)
        *wrote = modified;
    return result;
}

// New caption, artist and date used by each write; the caption's UTF-8 form is the 14 bytes that
// exiv2 prints below.
CaptionWrite NewCaptions()
{
    CaptionWrite edits;
    edits.description = "\xC3\x89t\xC3\xA9 \xC3\xA0 Paris";  // Été à Paris
    edits.artist = "Ann Lee";
    edits.date = DateTimeFields{2020, 5, 6, 7, 8, 9};
    return edits;
}

OtherCaptions ReadBack(const std::string& path)
{
    Texif_stl document;
    EXPECT_TRUE(document.read_jpeg(path));
    return ReadOtherCaptions(document);
}

// Each instance takes one layout of the sample photo: both places, XMP only, IPTC only, neither,
// or XMP with an extension.
class CaptionPlaces : public ::testing::TestWithParam<Places> {};

TEST_P(CaptionPlaces, WritesEveryPlaceKeepsTheRest)
{
    testsupport::ScratchDir scratch;
    const std::string path = scratch.file("photo.jpg");
    const Places places = GetParam();
    LUMITAG_REQUIRE_SAMPLES();
        ASSERT_TRUE(MakePhoto(path, places));
    // XMP exists in every layout except Neither and IptcOnly; IPTC exists only in XmpAndIptc and
    // IptcOnly.
    const bool hasXmp = places != Places::Neither && places != Places::IptcOnly;
    const bool hasIptc = places == Places::XmpAndIptc || places == Places::IptcOnly;
    // Image data and extension segments are captured before the write, because a caption write
    // must leave both byte for byte the same.
    const Bytes image = ImageData(path);
    const auto extensions = Segments(path, Texif_stl::marker_app1, kExtensionSignature);

    bool wrote = false;
    // No place may be reported as not updated, and the file must have been written.
    EXPECT_FALSE(WriteCaptions(path, NewCaptions(), &wrote).any());
    ASSERT_TRUE(wrote);

    auto tags = ExiftoolTags(path);
    const std::string caption = "\xC3\x89t\xC3\xA9 \xC3\xA0 Paris";
    EXPECT_EQ(tags["IFD0:ImageDescription"], caption);
    EXPECT_EQ(tags["IFD0:Artist"], "Ann Lee");
    EXPECT_EQ(tags["XMP-dc:Description"], caption);
    EXPECT_EQ(tags["XMP-dc:Creator"], "Ann Lee");
    // Exactly one main packet afterwards, including a new one where the layout had none.
    EXPECT_EQ(Segments(path, Texif_stl::marker_app1, kXmpSignature).size(), 1u);
    // exiv2 0.27 prints the last extension segment instead of the main packet.
    if (places != Places::ExtendedXmp) {
        EXPECT_NE(Exiv2Print("-pX", path).find("Ann Lee"), std::string::npos);
    }
    EXPECT_EQ(ImageData(path), image);
    EXPECT_EQ(Segments(path, Texif_stl::marker_app1, kExtensionSignature), extensions);
    if (hasXmp) {
        EXPECT_EQ(tags["XMP-dc:Subject"], "keep1");
        EXPECT_EQ(tags["XMP-dc:Title"], "Kept title");
        // The mirrored XMP dates take the new value and keep a +02:00 zone.
        EXPECT_EQ(tags["XMP-photoshop:DateCreated"], "2020:05:06 07:08:09+02:00");
        EXPECT_EQ(tags["XMP-exif:DateTimeOriginal"], "2020:05:06 07:08:09+02:00");
    } else {
        // Dates are mirrored only where a copy existed.
        EXPECT_EQ(tags.count("XMP-photoshop:DateCreated"), 0u);
    }
    if (places == Places::ExtendedXmp) {
        // The extension's 70000-byte Rights value must survive, still announced by HasExtendedXMP.
        EXPECT_EQ(tags["XMP-dc:Rights"], std::string(70000, 'r'));
        EXPECT_EQ(tags.count("XMP-xmpNote:HasExtendedXMP"), 1u);
    }
    if (hasIptc) {
        EXPECT_EQ(tags["IPTC:Caption-Abstract"], caption);
        EXPECT_EQ(tags["IPTC:By-line"], "Ann Lee");
        EXPECT_EQ(tags["IPTC:Keywords"], "k1, k2");
        EXPECT_EQ(tags["IPTC:City"], "Paris");
        // The Photoshop digest must equal the one exiftool computes from the current IPTC block,
        // so it is refreshed whenever IPTC changes.
        EXPECT_EQ(tags["Photoshop:IPTCDigest"], tags["File:CurrentIPTCDigest"]);
        const std::string datasets = Exiv2Print("-pi", path);
        // The size column is the caption's UTF-8 byte count: É, é and à take two bytes each, so
        // 2+1+2+1+2+1+5 = 14; likewise 7 for "Ann Lee".
        EXPECT_NE(datasets.find("Iptc.Application2.Caption                    String     14  " + caption),
                  std::string::npos)
            << datasets;
        EXPECT_NE(datasets.find("Iptc.Application2.Byline                     String      7  Ann Lee"),
                  std::string::npos);
    } else {
        EXPECT_TRUE(Segments(path, kApp13, kPhotoshopSignature).empty()) << "IPTC is never created";
    }

    // The same values again change nothing.
    const Bytes written = testsupport::ReadBytes(path);
    // wrote must come back false: WriteCaptions calls write_jpeg only when document.modified is
    // set, and equal values must not set it.
    EXPECT_FALSE(WriteCaptions(path, NewCaptions(), &wrote).any());
    EXPECT_FALSE(wrote);
    EXPECT_EQ(testsupport::ReadBytes(path), written);

    // Empty values remove the captions and the mirrored dates.
    CaptionWrite removal;
    removal.description = "";
    removal.artist = "";
    // The outer optional is set and holds an empty inner one; leaving the outer optional unset
    // would skip the date block in WriteCaptions entirely.
    removal.date = std::optional<DateTimeFields>();
    EXPECT_FALSE(WriteCaptions(path, removal).any());
    tags = ExiftoolTags(path);
    for (const char* tag : {"IFD0:ImageDescription", "XMP-dc:Description", "XMP-dc:Creator", "IPTC:Caption-Abstract",
                            "IPTC:By-line", "XMP-photoshop:DateCreated", "XMP-exif:DateTimeOriginal"})
        EXPECT_EQ(tags.count(tag), 0u) << tag;
    // Properties the edit does not own stay: the XMP title, the IPTC City, and a digest that
    // matches again.
    if (hasXmp) {
        EXPECT_EQ(tags["XMP-dc:Title"], "Kept title");
    }
    if (hasIptc) {
        EXPECT_EQ(tags["IPTC:City"], "Paris");
        EXPECT_EQ(tags["Photoshop:IPTCDigest"], tags["File:CurrentIPTCDigest"]);
    }
    EXPECT_EQ(ImageData(path), image);
}

// The lambda names each instance by Name of its layout, so a failure shows which file shape broke.
INSTANTIATE_TEST_SUITE_P(Files, CaptionPlaces,
                         ::testing::Values(Places::XmpAndIptc, Places::XmpOnly, Places::IptcOnly, Places::Neither,
                                           Places::ExtendedXmp),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST(CaptionPlacesNew, PacketFollowsTheExifSegmentWithPadding)
{
    testsupport::ScratchDir scratch;
    const std::string path = scratch.file("photo.jpg");
    LUMITAG_REQUIRE_SAMPLES();
        ASSERT_TRUE(MakePhoto(path, Places::Neither));
    CaptionWrite edits;
    edits.description = "Beach";
    WriteCaptions(path, edits);
    Texif_stl document;
    ASSERT_TRUE(document.read_jpeg(path));
    size_t exif = 0;
    // Finds the EXIF APP1 segment; the new packet must sit right after it.
    while (exif < document.markers.size() &&
           !(document.markers[exif].code == Texif_stl::marker_app1 && document.markers[exif].is_exif))
        ++exif;
    ASSERT_LT(exif + 1, document.markers.size());
    const auto& packet = document.markers[exif + 1].data;
    const std::string text(packet.begin(), packet.end());
    EXPECT_EQ(text.compare(0, kXmpSignature.size(), kXmpSignature), 0);
    const size_t end = text.find("<?xpacket end=\"w\"?>");
    ASSERT_NE(end, std::string::npos);
    // Counts the spaces and newlines before the end marker. With the last content byte at 100 and
    // the marker at 2200, the padding is 2200 - 100 - 1 = 2099 bytes.
    const size_t padding = end - text.find_last_not_of(" \n", end - 1) - 1;
    EXPECT_GE(padding, 2000u) << "room for edits in place";
    EXPECT_EQ(ReadBack(path).xmpDescription, "Beach");
}

TEST(CaptionPlacesDamaged, DamagedPlaceKeepsItsBytesOthersAreWritten)
{
    struct Case {
        const char* name;
        std::string from, to;  // the damage, same length
        bool xmpDamaged;
    };
    // Each damage keeps the same length, so segment sizes stay the same and only parsing is
    // affected: the packet case breaks the closing RDF tag.
    const Case cases[] = {
        {"packet", "</rdf:RDF>", "</rdf:RDX>", true},
        // The City dataset's marker byte: no dataset starts there any more.
        {"iptc", std::string("\x1C\x02\x5A", 3), std::string("\x07\x02\x5A", 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir scratch;
        const std::string path = scratch.file("photo.jpg");
        LUMITAG_REQUIRE_SAMPLES();
            ASSERT_TRUE(MakePhoto(path, Places::XmpAndIptc));
        // The reader must flag exactly the damaged place before any write.
        ASSERT_TRUE(PatchFile(path, c.from, c.to));
        const auto packets = Segments(path, Texif_stl::marker_app1, kXmpSignature);
        const auto photoshop = Segments(path, kApp13, kPhotoshopSignature);
        const OtherCaptions before = ReadBack(path);
        EXPECT_EQ(before.xmpDamaged, c.xmpDamaged);
        EXPECT_EQ(before.iptcDamaged, !c.xmpDamaged);

        // Only the damaged place is reported; it keeps its segment bytes, while the other place
        // and EXIF take the new caption.
        const PlacesNotUpdated result = WriteCaptions(path, NewCaptions());
        EXPECT_EQ(result.xmp, c.xmpDamaged);
        EXPECT_EQ(result.iptc, !c.xmpDamaged);
        const OtherCaptions after = ReadBack(path);
        if (c.xmpDamaged) {
            EXPECT_EQ(Segments(path, Texif_stl::marker_app1, kXmpSignature), packets);
            EXPECT_EQ(after.iptcCaption, NewCaptions().description);
        } else {
            EXPECT_EQ(Segments(path, kApp13, kPhotoshopSignature), photoshop);
            EXPECT_EQ(after.xmpDescription, NewCaptions().description);
        }
        EXPECT_EQ(ExiftoolTags(path)["IFD0:ImageDescription"], *NewCaptions().description);
    }
}

TEST(CaptionPlacesRead, CaptionsOfEachPlace)
{
    testsupport::ScratchDir scratch;
    const std::string path = scratch.file("photo.jpg");
    LUMITAG_REQUIRE_SAMPLES();
        ASSERT_TRUE(MakePhoto(path, Places::XmpAndIptc));
    OtherCaptions captions = ReadBack(path);
    EXPECT_EQ(captions.xmpDescription, "Old description");
    EXPECT_EQ(captions.xmpCreator, "Old Artist");
    EXPECT_EQ(captions.iptcCaption, "Old caption");
    EXPECT_EQ(captions.iptcByLine, "Old By-line");

    // Two creators, and IPTC texts in exiftool's default Latin character set.
    ASSERT_TRUE(Exiftool({"-XMP-dc:Creator=", "-IPTC:By-line="}, path));
    ASSERT_TRUE(Exiftool({"-XMP-dc:Creator=A", "-XMP-dc:Creator+=B", "-IPTC:Caption-Abstract=Caf\xC3\xA9",
                          "-IPTC:By-line=X", "-IPTC:By-line+=Y", "-IPTC:City=Z\xC3\xBCrich"},
                         path));
    captions = ReadBack(path);
    EXPECT_EQ(captions.xmpCreator, "A; B");
    EXPECT_EQ(captions.iptcCaption, "Caf\xC3\xA9");
    EXPECT_EQ(captions.iptcByLine, "X; Y");

    // A block with other Latin-1 texts keeps its character set; a text it
    // cannot hold leaves it alone.
    CaptionWrite edits;
    edits.description = "No\xC3\xABl";  // Noël
    // Noël fits the Latin set the block already uses, so IPTC is updated and no CodedCharacterSet
    // dataset appears.
    EXPECT_FALSE(WriteCaptions(path, edits).iptc);
    EXPECT_EQ(ExiftoolTags(path)["IPTC:Caption-Abstract"], "No\xC3\xABl");
    EXPECT_EQ(ExiftoolTags(path).count("IPTC:CodedCharacterSet"), 0u);
    edits.description = "\xCE\xA9 5";  // Ω 5: not in Windows-1252, which has €
    // Ω has no byte in that set, so IPTC is reported and keeps Noël, while XMP has no such limit
    // and takes the new text.
    EXPECT_TRUE(WriteCaptions(path, edits).iptc);
    EXPECT_EQ(ExiftoolTags(path)["IPTC:Caption-Abstract"], "No\xC3\xABl");
    EXPECT_EQ(ExiftoolTags(path)["XMP-dc:Description"], "\xCE\xA9 5");
}

}  // namespace

namespace {

// A bare segment with the given marker code and payload, not flagged as EXIF.
Texif_stl::marker Segment(std::uint16_t code, const std::string& payload)
{
    return {code, Bytes(payload.begin(), payload.end()), false};
}

// Photoshop resources that a writer split over two APP13 segments, the cut
// falling inside the caption.
TEST(CaptionPlacesSplit, ResourcesOverTwoSegmentsReadAndWrittenAsOne)
{
    // A caption dataset "Hello" followed by a second dataset "Paris", each made of 5 header bytes
    // and 5 text bytes, 20 bytes in all. The resource wraps them in a 12-byte header whose last
    // byte holds that size.
    const std::string iptc = std::string("\x1C\x02\x78\x00\x05", 5) + "Hello" + std::string("\x1C\x02\x5A\x00\x05", 5) +
                             "Paris";
    const std::string resource = std::string("8BIM\x04\x04\x00\x00", 8) + std::string("\x00\x00\x00", 3) +
                                 static_cast<char>(iptc.size()) + iptc;
    Texif_stl document;
    // Cutting the resource at byte 20 splits it inside the caption. The caption text starts at 12
    // + 5 = 17, so the first segment ends after "Hel".
    document.markers = {Segment(Texif_stl::marker_soi, ""), Segment(kApp13, kPhotoshopSignature + resource.substr(0, 20)),
                        Segment(kApp13, kPhotoshopSignature + resource.substr(20))};
    EXPECT_EQ(ReadOtherCaptions(document).iptcCaption, "Hello");

    CaptionWrite edits;
    edits.description = "Bye";
    EXPECT_FALSE(WriteOtherCaptions(document, edits).any());
    EXPECT_TRUE(document.modified);
    // A new XMP packet, and the resources in one segment.
    ASSERT_EQ(document.markers.size(), 3u);
    EXPECT_EQ(document.markers[1].code, Texif_stl::marker_app1);
    // The merged segment repeats the header with size 18, two less than before because "Bye" is
    // two bytes shorter than "Hello"; the second dataset follows unchanged.
    const auto& payload = document.markers[2].data;
    EXPECT_EQ(std::string(payload.begin(), payload.end()),
              kPhotoshopSignature + std::string("8BIM\x04\x04\x00\x00\x00\x00\x00", 11) +
                  static_cast<char>(iptc.size() - 2) + std::string("\x1C\x02\x78\x00\x03", 5) + "Bye" +
                  std::string("\x1C\x02\x5A\x00\x05", 5) + "Paris");
}

}  // namespace
