// What other programs wrote beside the captions survives a caption write:
// the rest of an XMP packet byte for byte, captions kept in extended XMP,
// IPTC texts in the character set the block reads in.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <functional>

#include "MetadataTestSupport.h"
#include "exif/Exif_stl.h"
#include "metadata/CaptionPlaces.h"
#include "util/kivUtil.h"

using namespace lumitag::metadata;
using namespace metadatatest;

namespace {

// Builds one segment from a code and a payload, not flagged as EXIF.
Texif_stl::marker Segment(std::uint16_t code, const std::string& payload)
{
    return {code, Bytes(payload.begin(), payload.end()), false};
}

// Payload bytes as a string, for comparing whole segments.
std::string Text(const Texif_stl::marker& segment) { return std::string(segment.data.begin(), segment.data.end()); }

// A document that starts with SOI, so the first given segment is markers[1] in the tests.
Texif_stl DocumentWith(std::vector<Texif_stl::marker> segments)
{
    Texif_stl document;
    document.markers = {Segment(Texif_stl::marker_soi, "")};
    document.markers.insert(document.markers.end(), segments.begin(), segments.end());
    return document;
}

// An XMP packet around rdf, with the given number of spaces before the end marker: room the writer
// can grow or shrink into without changing the packet's length.
std::string Wrapped(const std::string& rdf, std::size_t padding)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n" +
           rdf + "\n</x:xmpmeta>\n" + std::string(padding, ' ') + "\n<?xpacket end=\"w\"?>";
}

// Opening rdf:RDF element shared by the packets below; each one adds its descriptions and the
// closing tag.
const std::string kRdfOpen = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";

// Edits holding a description and an artist only, leaving dates untouched.
CaptionWrite Captions(const std::string& description, const std::string& artist)
{
    CaptionWrite edits;
    edits.description = description;
    edits.artist = artist;
    return edits;
}

// The toolkit folds aliases into their base properties, moves a uuid
// rdf:about into xmpMM:InstanceID and rewrites whatever it does not model;
// only the caption's own bytes may change.
TEST(XmpRoundTrip, EverythingButTheEditedCaptionsKeepsItsBytes)
{
    // The description owned by other writers, with aliases, a uuid rdf:about, a comment and an
    // exif property, all expected back unchanged.
    const std::string kept =
        "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\"\n"
        "  xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "  xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
        "  exif:DateTimeDigitized=\"2004-07-09T10:00:00\" xmp:CreateDate=\"2004-07-09T10:00:00\"\n"
        "  tiff:ImageDescription=\"Legacy\">\n"
        "  <!-- a comment of the writer -->\n"
        "  <exif:UserComment><rdf:Alt><rdf:li xml:lang=\"x-default\">Note</rdf:li></rdf:Alt></exif:UserComment>\n"
        "</rdf:Description>\n";
    struct Case {
        const char* what;
        std::string captions;  // the description holding the captions
        std::string expected;  // the same after the write
    };
    // In every case the description becomes "Café &amp; &lt;co&gt;" and the creator list becomes
    // Ann alone. A French item beside the default item stays. Attributes and empty descriptions
    // turn into elements indented by one space.
    const Case cases[] = {
        {"captions in place",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li><rdf:li xml:lang=\"fr\">Vieux</rdf:li>"
         "</rdf:Alt></dc:description>\n"
         "  <dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq></dc:creator>\n"
         "</rdf:Description>\n",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xC3\xA9 &amp; &lt;co&gt;</rdf:li>"
         "<rdf:li xml:lang=\"fr\">Vieux</rdf:li></rdf:Alt></dc:description>\n"
         "  <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>\n"
         "</rdf:Description>\n"},
        {"an empty default item with its end tag",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\"></rdf:li></rdf:Alt></dc:description>\n"
         "  <dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>\n"
         "</rdf:Description>\n",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xC3\xA9 &amp; &lt;co&gt;</rdf:li>"
         "</rdf:Alt></dc:description>\n"
         "  <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>\n"
         "</rdf:Description>\n"},
        {"an empty default item closed in its start tag",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\"/></rdf:Alt></dc:description>\n"
         "  <dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>\n"
         "</rdf:Description>\n",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xC3\xA9 &amp; &lt;co&gt;</rdf:li>"
         "</rdf:Alt></dc:description>\n"
         "  <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>\n"
         "</rdf:Description>\n"},
        {"captions as attributes",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:description=\"Old\"/>\n",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         " <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xC3\xA9 &amp; &lt;co&gt;</rdf:li></rdf:Alt>"
         "</dc:description>\n <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>\n</rdf:Description>\n"},
        {"an empty description with its end tag",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"></rdf:Description>\n",
         "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         " <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xC3\xA9 &amp; &lt;co&gt;</rdf:li></rdf:Alt>"
         "</dc:description>\n <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>\n</rdf:Description>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Padding of 300 spaces; the write must keep the packet's total length.
        const std::string before = Wrapped(kRdfOpen + kept + c.captions + "</rdf:RDF>", 300);
        Texif_stl document = DocumentWith({Segment(Texif_stl::marker_app1, kXmpSignature + before)});
        EXPECT_FALSE(WriteOtherCaptions(document, Captions("Caf\xC3\xA9 & <co>", "Ann")).any());
        const std::string after = Text(document.markers[1]);
        const std::string expected = Wrapped(kRdfOpen + kept + c.expected + "</rdf:RDF>", 300);
        // The padding takes up the change in length.
        const std::size_t end = expected.rfind("</x:xmpmeta>");
        // Compares only up to the closing xmpmeta tag, where the padding starts, because the
        // amount of padding differs; the size check then shows that the padding absorbed the
        // change.
        EXPECT_EQ(after.substr(0, kXmpSignature.size() + end), kXmpSignature + expected.substr(0, end));
        EXPECT_EQ(after.size(), kXmpSignature.size() + before.size());
        // Reading back undoes the entity escapes and returns the text as given.
        const OtherCaptions read = ReadOtherCaptions(document);
        EXPECT_EQ(read.xmpDescription, "Caf\xC3\xA9 & <co>");
        EXPECT_EQ(read.xmpCreator, "Ann");
    }
}

// The dates that mirror EXIF, as attributes and as elements, shifted, set
// and removed together: only their own bytes change.
TEST(XmpRoundTrip, MirroredDatesChangeTogetherAndNothingElse)
{
    // Builds the packet with four date slots, one attribute and three elements, between a kept
    // comment and a kept title.
    const auto packet = [](const std::string& original, const std::string& created, const std::string& day,
                           const std::string& modified) {
        return kRdfOpen +
               "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
               "  xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
               "  xmlns:dc=\"http://purl.org/dc/elements/1.1/\"" +
               original + ">\n  <!-- kept -->" + created + day + modified +
               "\n  <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Kept</rdf:li></rdf:Alt></dc:title>\n"
               "</rdf:Description>\n</rdf:RDF>";
    };
    // Four forms: a datetime attribute with a zone, a datetime with a fraction and no zone, a date
    // alone, and an empty element.
    const std::string before = packet(" exif:DateTimeOriginal=\"2004-07-09T10:00:00+02:00\"",
                                      "\n  <xmp:CreateDate>2004-07-09T10:00:00.5</xmp:CreateDate>",
                                      "\n  <photoshop:DateCreated>2004-07-09</photoshop:DateCreated>",
                                      "\n  <xmp:ModifyDate/>");
    const DateTimeFields set{2005, 1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        std::function<PlacesNotUpdated(Texif_stl&)> write;
        std::string expected;
    };
    // Shifting keeps each value's zone and fraction and leaves the date without a time and the
    // empty element alone. Setting fills all four slots, keeping only the attribute's zone and
    // dropping the fraction. Removal deletes all four slots but keeps the comment and the title.
    const Case cases[] = {
        {"shifted by an hour: a date alone stays, an empty value is left",
         [](Texif_stl& document) {
             DateWrite edits;
             // Adds one hour without carrying into the day, so the 10 o'clock values become 11.
             edits.change = [](const DateTimeFields& d) {
                 DateTimeFields shifted = d;
                 ++shifted.hour;
                 return std::optional<DateTimeFields>(shifted);
             };
             return WriteOtherDates(document, edits);
         },
         packet(" exif:DateTimeOriginal=\"2004-07-09T11:00:00+02:00\"",
                "\n  <xmp:CreateDate>2004-07-09T11:00:00.5</xmp:CreateDate>",
                "\n  <photoshop:DateCreated>2004-07-09</photoshop:DateCreated>", "\n  <xmp:ModifyDate/>")},
        {"set: every one gets the date, keeping its zone",
         [&](Texif_stl& document) {
             CaptionWrite edits;
             // An engaged inner optional sets the date; the removal case passes an empty one
             // instead.
             edits.date = std::optional<DateTimeFields>(set);
             return WriteOtherCaptions(document, edits);
         },
         packet(" exif:DateTimeOriginal=\"2005-01-02T03:04:05+02:00\"",
                "\n  <xmp:CreateDate>2005-01-02T03:04:05</xmp:CreateDate>",
                "\n  <photoshop:DateCreated>2005-01-02T03:04:05</photoshop:DateCreated>",
                "\n  <xmp:ModifyDate>2005-01-02T03:04:05</xmp:ModifyDate>")},
        {"removed",
         [](Texif_stl& document) {
             CaptionWrite edits;
             edits.date = std::optional<DateTimeFields>();
             return WriteOtherCaptions(document, edits);
         },
         packet("", "", "", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wrapped = Wrapped(before, 300);
        Texif_stl document = DocumentWith({Segment(Texif_stl::marker_app1, kXmpSignature + wrapped)});
        // Nothing may be reported; the checks then compare up to the padding and check the packet
        // length, as in the previous test.
        EXPECT_FALSE(c.write(document).any());
        const std::string after = Text(document.markers[1]);
        const std::string expected = Wrapped(c.expected, 300);
        const std::size_t end = expected.rfind("</x:xmpmeta>");
        EXPECT_EQ(after.substr(0, kXmpSignature.size() + end), kXmpSignature + expected.substr(0, end));
        EXPECT_EQ(after.size(), kXmpSignature.size() + wrapped.size());
    }
}

// A packet the toolkit reads as empty, or cannot read, keeps its bytes and
// is reported; EXIF is written all the same.
TEST(XmpRoundTrip, APacketThatIsNoRdfIsKeptAndReported)
{
    // One well-formed packet with no RDF inside, and one whose dc:description element never
    // closes.
    const std::string packets[] = {
        Wrapped("<foo:bar xmlns:foo=\"urn:foo\">Not RDF</foo:bar>", 10),
        Wrapped(kRdfOpen + "<rdf:Description rdf:about=\"\"><dc:description>x</rdf:RDF>", 10),
    };
    for (const std::string& packet : packets) {
        Texif_stl document = DocumentWith({Segment(Texif_stl::marker_app1, kXmpSignature + packet)});
        // XMP is reported as not updated, and the segment keeps every byte.
        EXPECT_TRUE(WriteOtherCaptions(document, Captions("New", "Ann")).xmp) << packet;
        EXPECT_EQ(Text(document.markers[1]), kXmpSignature + packet);
    }
}

// Extension segments of a text under its MD5 GUID, pieces of `piece` bytes.
std::vector<Texif_stl::marker> ExtensionSegments(const std::string& text, std::size_t piece)
{
    // GUID of an extension: the MD5 of the whole text as 32 upper-case hex digits, the same in
    // every piece.
    const std::string guid =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toUpper().toStdString();
    std::vector<Texif_stl::marker> segments;
    // Each piece's header holds the signature, the GUID, then the full length and the piece's
    // offset as 4-byte big-endian numbers. A 700-byte text in pieces of 200 gives four segments at
    // offsets 0, 200, 400 and 600, the last one holding 100 bytes.
    for (std::size_t at = 0; at < text.size(); at += piece) {
        std::string header = kExtensionSignature + guid;
        for (const std::size_t value : {text.size(), at})
            for (int shift = 24; shift >= 0; shift -= 8)
                header += static_cast<char>(value >> shift);
        segments.push_back(Segment(Texif_stl::marker_app1, header + text.substr(at, piece)));
    }
    return segments;
}

// Joins extension payloads in document order, skipping the 32-byte GUID and the 8 bytes of length
// and offset after the signature. It ignores the offsets, so it expects pieces in ascending order,
// and guid ends up as the last segment's.
std::string Joined(const Texif_stl& document, std::string& guid)
{
    std::string text;
    for (const auto& segment : document.markers) {
        const std::string payload = Text(segment);
        if (payload.compare(0, kExtensionSignature.size(), kExtensionSignature) != 0)
            continue;
        guid = payload.substr(kExtensionSignature.size(), 32);
        text += payload.substr(kExtensionSignature.size() + 40);
    }
    return text;
}

// A caption that lives in the extension is read from it; written, it goes
// to the main packet and leaves the extension, whose other properties stay
// and whose GUID follows its new text.
TEST(ExtendedXmp, CaptionsReadFromTheExtensionAndWrittenOnceInTheMainPacket)
{
    const std::string extension =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + kRdfOpen +
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\">\n"
        "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Hidden caption</rdf:li></rdf:Alt></dc:description>\n"
        "  <dc:creator><rdf:Seq><rdf:li>Hidden artist</rdf:li></rdf:Seq></dc:creator>\n"
        "  <GCamera:Data>" + std::string(300, 'g') + "</GCamera:Data>\n"
        "</rdf:Description>\n</rdf:RDF></x:xmpmeta>";
    const auto pieces = ExtensionSegments(extension, 200);
    std::string guid;
    {
        // A throwaway document, used only to read the GUID that ExtensionSegments put in the
        // headers.
        Texif_stl probe = DocumentWith(pieces);
        Joined(probe, guid);
    }
    // The main packet holds only the pointer to the extension, and that pointer must name the same
    // GUID.
    const std::string main = Wrapped(kRdfOpen +
                                         "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
                                         "xmpNote:HasExtendedXMP=\"" + guid + "\"/>\n</rdf:RDF>",
                                     100);
    std::vector<Texif_stl::marker> segments = {Segment(Texif_stl::marker_app1, kXmpSignature + main)};
    // Pieces may come in any order.
    segments.insert(segments.end(), pieces.rbegin(), pieces.rend());
    Texif_stl document = DocumentWith(segments);

    OtherCaptions read = ReadOtherCaptions(document);
    EXPECT_EQ(read.xmpDescription, "Hidden caption");
    EXPECT_EQ(read.xmpCreator, "Hidden artist");

    // The write moves both captions into the main packet. The joined extension loses them and
    // keeps GCamera:Data. Its fresh MD5 GUID is then the one HasExtendedXMP names in the main
    // packet.
    EXPECT_FALSE(WriteOtherCaptions(document, Captions("Shown", "Ann")).any());
    std::string newGuid;
    const std::string joined = Joined(document, newGuid);
    EXPECT_EQ(joined.find("Hidden"), std::string::npos);
    EXPECT_NE(joined.find("<GCamera:Data>" + std::string(300, 'g') + "</GCamera:Data>"), std::string::npos);
    EXPECT_EQ(newGuid, QCryptographicHash::hash(QByteArray::fromStdString(joined), QCryptographicHash::Md5)
                           .toHex()
                           .toUpper()
                           .toStdString());
    EXPECT_NE(Text(document.markers[1]).find("xmpNote:HasExtendedXMP=\"" + newGuid + "\""), std::string::npos);
    EXPECT_NE(Text(document.markers[1]).find("<dc:description"), std::string::npos);
    read = ReadOtherCaptions(document);
    EXPECT_EQ(read.xmpDescription, "Shown");
    EXPECT_EQ(read.xmpCreator, "Ann");

    // A missing piece: the caption may hide in it, so nothing is written.
    segments.pop_back();
    // segments still lists the untouched input; without its last element, the offset-0 piece, the
    // extension is incomplete.
    Texif_stl damaged = DocumentWith(segments);
    // XMP is reported, no segment is added or dropped, and the main packet keeps its bytes.
    EXPECT_TRUE(WriteOtherCaptions(damaged, Captions("Shown", "Ann")).xmp);
    EXPECT_EQ(damaged.markers.size(), segments.size() + 1);
    EXPECT_EQ(Text(damaged.markers[1]), kXmpSignature + main);
}

// exiftool moves a caption too large for the main packet into the
// extension; after the write, exiftool and exiv2 see one caption each.
TEST(ExtendedXmp, PeersSeeExactlyOneCaption)
{
    testsupport::ScratchDir scratch;
    const std::string path = scratch.file("photo.jpg");
    LUMITAG_REQUIRE_SAMPLES();
    ASSERT_TRUE(MakePhoto(path, Places::ExtendedXmp));
    // Sets a description of 66000 'd' bytes, which the read then returns in full.
    ASSERT_TRUE(Exiftool({"-XMP-dc:Description=" + std::string(66000, 'd')}, path));
    Texif_stl document;
    ASSERT_TRUE(document.read_jpeg(path));
    EXPECT_EQ(ReadOtherCaptions(document).xmpDescription, std::string(66000, 'd'));

    CaptionWrite edits = Captions("Short", "Ann");
    // EXIF is set by hand here, before the other places are written and the file is saved.
    document.set_image_description("Short");
    EXPECT_FALSE(WriteOtherCaptions(document, edits).any());
    ASSERT_TRUE(document.write_jpeg(path));
    // -a also prints duplicates, so a single "Short" line shows that no copy of the description
    // was left in the extension.
    const auto descriptions = testsupport::RunCommand({"exiftool", "-a", "-s3", "-XMP-dc:Description", path});
    EXPECT_EQ(descriptions.output, "Short\n");
    const auto rights = testsupport::RunCommand({"exiftool", "-a", "-s3", "-XMP-dc:Rights", path});
    EXPECT_EQ(rights.output, std::string(70000, 'r') + "\n");
    // exiftool must raise no warning on the rewritten file.
    const auto warnings = testsupport::RunCommand({"exiftool", "-a", "-s3", "-Warning", path});
    EXPECT_EQ(warnings.output, "");
    const std::string exiv2 = testsupport::RunCommand({"exiv2", "-px", path}).output;
    EXPECT_NE(exiv2.find("Xmp.dc.description"), std::string::npos) << exiv2;
    EXPECT_NE(exiv2.find("lang=\"x-default\" Short"), std::string::npos) << exiv2;
}

// Wraps datasets in an 8BIM resource: 2 empty-name bytes, a 4-byte size whose low two bytes hold
// the length, the data, then a NUL when the length is odd. For example, 13 bytes of datasets give
// size 13 and one pad byte.
std::string IptcSegment(const std::string& datasets)
{
    const std::string resource = std::string("8BIM\x04\x04\x00\x00", 8) + std::string("\x00\x00", 2) +
                                 static_cast<char>(datasets.size() >> 8) + static_cast<char>(datasets.size()) + datasets +
                                 (datasets.size() % 2 ? std::string(1, '\0') : std::string());
    return kPhotoshopSignature + resource;
}

// One dataset: 0x1C, the record, the number, a 2-byte big-endian length, then the value; a 5-byte
// value gives the header 1C rr nn 00 05.
std::string Dataset(int record, int number, const std::string& value)
{
    return std::string{'\x1C', static_cast<char>(record), static_cast<char>(number), static_cast<char>(value.size() >> 8),
                       static_cast<char>(value.size())} +
           value;
}

// Without 1:90, exiftool reads IPTC as Windows-1252; so does Lumitag, and
// what it writes there reads back as the text given.
TEST(IptcCharacterSet, TextsReadAndWrittenAsTheBlockDeclares)
{
    // A 1:90 dataset holding the escape that this test treats as declaring UTF-8.
    const std::string utf8Set = Dataset(1, 90, "\x1B%G");
    struct Case {
        const char* what;
        std::string datasets;
        std::string caption;         // written
        std::optional<std::string> stored;  // the bytes then; nullopt: cannot be written
    };
    // "CAFÉ ?" with a no-break space: in Windows-1252, C9 A0 happens to be
    // valid UTF-8 (U+0260).
    const std::string cafe = "CAF\xC3\x89\xC2\xA0?";
    // The datasets decide how the block reads: Latin bytes, plain ASCII, or a declared set. A
    // caption that fits is stored in that set, and one that does not makes the write report IPTC.
    const Case cases[] = {
        {"Latin-1 block", Dataset(2, 90, "Z\xFCrich"), cafe, "CAF\xC9\xA0?"},
        {"Windows-1252 only", Dataset(2, 90, "Z\xFCrich"), "\xE2\x82\xAC 5", "\x80 5"},
        {"no such character", Dataset(2, 90, "Z\xFCrich"), "\xCE\xA9", std::nullopt},
        {"ASCII block declared UTF-8 now", Dataset(2, 90, "Paris"), cafe, cafe},
        {"declared UTF-8", utf8Set + Dataset(2, 90, "Z\xC3\xBCrich"), cafe, cafe},
        {"declared another set", Dataset(1, 90, "\x1B-A") + Dataset(2, 90, "Z\xFCrich"), cafe, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texif_stl document = DocumentWith({Segment(kApp13, IptcSegment(c.datasets))});
        CaptionWrite edits;
        edits.description = c.caption;
        // IPTC is reported exactly when the case has no stored bytes.
        const bool notUpdated = WriteOtherCaptions(document, edits).iptc;
        EXPECT_EQ(notUpdated, !c.stored);
        // The APP13 segment is taken from the end, since the write may add an XMP packet before
        // it.
        const std::string segment = Text(document.markers.back());
        if (c.stored) {
            // The new 2:120 caption dataset must hold the stored bytes and read back as the UTF-8
            // caption given.
            EXPECT_NE(segment.find(Dataset(2, 120, *c.stored)), std::string::npos);
            EXPECT_EQ(ReadOtherCaptions(document).iptcCaption, c.caption);
        }
    }
    // Bytes that form UTF-8 in an undeclared block read as exiftool reads them.
    Texif_stl document = DocumentWith({Segment(kApp13, IptcSegment(Dataset(2, 120, "CAF\xC9\xA0?")))});
    // C9 A0 would decode as one UTF-8 character, but the block declares no set, so it is read as
    // Windows-1252 and gives back cafe.
    EXPECT_EQ(ReadOtherCaptions(document).iptcCaption, cafe);
}

}  // namespace
