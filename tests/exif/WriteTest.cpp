// Writing: the generated block byte for byte, the rebuilt file, and the safe
// replacement of the destination under failures.
#include "ExifFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace exiftest;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kApp1 = 0xFFE1;

// The WriteFixture test fixture: one scratch folder and one Texif_stl per test. FolderEntries
// sorts names so that comparisons do not depend on directory order.
class WriteFixture : public ::testing::Test {
protected:
    std::string Write(const Bytes& bytes, const std::string& name = "photo.jpg")
    {
        const std::string path = scratch.file(name);
        testsupport::WriteBytes(path, bytes);
        return path;
    }
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::ScratchDir scratch;
    Texif_stl doc;
};

// Segment payloads of a written file, in order, up to the image data.
std::vector<Segment> SegmentsOf(const Bytes& file, std::size_t* image_data_start = nullptr)
{
    std::vector<Segment> segments;
    // Starts at 2 to skip the start-of-image marker.
    std::size_t i = 2;
    while (i + 4 <= file.size()) {
        const std::uint16_t code = static_cast<std::uint16_t>(file[i] << 8 | file[i + 1]);
        if (code == 0xFFDA || code == 0xFFD9)
            break;
        // The length field counts its own 2 bytes, so the payload is length - 2 bytes from i + 4,
        // and the next marker is at i + 2 + length. For example, FF E1 00 40 at 2 gives a 62-byte
        // payload and the next marker at 68.
        const std::size_t length = static_cast<std::size_t>(file[i + 2] << 8 | file[i + 3]);
        segments.push_back({code, Bytes(file.begin() + i + 4, file.begin() + i + 2 + length)});
        i += 2 + length;
    }
    // The offset of the start-of-scan or end-of-image marker that stopped the walk, or of the last
    // position reached.
    if (image_data_start)
        *image_data_start = i;
    return segments;
}

}  // namespace

TEST_F(WriteFixture, WorkedExampleByteForByte)
{
    const Segment quantisation{0xFFDB, Bytes(67, 0x10)};
    const Bytes source = Jpeg({quantisation});
    const std::string path = Write(source);
    ASSERT_TRUE(doc.read_jpeg(path));
    doc.set_image_description("abc");
    // Setting a field marks the document modified; a successful write clears it again.
    ASSERT_TRUE(doc.modified);
    ASSERT_TRUE(doc.write_jpeg(path));
    EXPECT_FALSE(doc.modified);

    // 62 bytes. The Exif IFD offset is 8 + 2 + 2 * 12 + 4 = 38: header, count, two entries and the
    // next-IFD field. ExifVersion is written even though the test never sets it.
    const Bytes block = {
        0x45, 0x78, 0x69, 0x66, 0x00, 0x00,                                      // identifier
        0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,                          // "II", 42, IFD0 at 8
        0x02, 0x00,                                                              // IFD0: 2 entries
        0x0E, 0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00,  // ImageDescription "abc"
        0x69, 0x87, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00,  // Exif pointer -> 38
        0x00, 0x00, 0x00, 0x00,                                                  // no next IFD
        0x01, 0x00,                                                              // Exif IFD: 1 entry
        0x00, 0x90, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x30, 0x32, 0x31, 0x30,  // ExifVersion "0210"
        0x00, 0x00, 0x00, 0x00,                                                  // no next IFD
    };
    ASSERT_EQ(block.size(), 62u);
    // The segment length 0x0040 = 64 is the 62-byte block plus the length field itself. The new
    // APP1 comes straight after the start marker, followed by the source from offset 2 on.
    const Bytes expected = Concat({{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40}, block,
                                   Bytes(source.begin() + 2, source.end())});
    EXPECT_EQ(testsupport::ReadBytes(path), expected);

    // Generating again gives the same bytes.
    Bytes again;
    EXPECT_EQ(doc.generate_exif_data(again), 1u);
    EXPECT_EQ(again, block);
}

TEST_F(WriteFixture, BigEndianBlockWithLocalExternalPointerAndThumbnailFields)
{
    Tiff tiff(true);
    const std::uint32_t ifd0 = tiff.AddIfd({tiff.Long(0x8769, 0), tiff.Long(0x8825, 0x3E8), tiff.Ascii(0x010F, "Ab"),
                                            Tiff::Entry{0x0110, 2, 0, {}}});
    const std::uint32_t exif = tiff.AddIfd({tiff.Ascii(0x9003, "2004:08:27 13:52:55")});
    const std::uint32_t ifd1 = tiff.AddIfd({tiff.Long(0x0202, 4), tiff.Long(0x0201, 0), tiff.Short(0x0103, 6)});
    tiff.Patch32(Tiff::ValueField(ifd0, 0), exif);
    tiff.Patch32(Tiff::NextField(ifd0, 4), ifd1);
    tiff.Patch32(Tiff::ValueField(ifd1, 1), tiff.Append({0xFF, 0xD8, 0xFF, 0xD9}));
    const std::string path = Write(Jpeg({App1Exif(tiff)}));
    ASSERT_TRUE(doc.read_jpeg(path));
    ASSERT_FALSE(doc.gps_ifd.present);
    ASSERT_TRUE(doc.write_jpeg(path));

    const Bytes date = ToBytes(std::string("2004:08:27 13:52:55\0", 20));
    // Entries come out sorted by tag, whatever their order in the input. Exif IFD at 8 + 2 + 4 *
    // 12 + 4 = 62; the date's 20 bytes at 62 + 18 = 80; IFD1 at 100; the thumbnail at 100 + 2 + 3
    // * 12 + 4 = 142.
    const Bytes expected = Concat({
        {0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08},
        {0x00, 0x04},
        {0x01, 0x0F, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x41, 0x62, 0x00, 0x00},  // 3 bytes, padded
        {0x01, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // no byte
        {0x87, 0x69, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3E},  // Exif IFD at 62
        {0x88, 0x25, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0xE8},  // unread GPS: old bytes, in tag order
        {0x00, 0x00, 0x00, 0x64},                                                  // IFD1 at 100
        {0x00, 0x01},
        {0x90, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x50},  // date among the externs
        {0x00, 0x00, 0x00, 0x00},
        date,
        {0x00, 0x03},
        {0x01, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00},
        {0x02, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x8E},  // thumbnail at 142
        {0x02, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04},
        {0x00, 0x00, 0x00, 0x00},                                                  // last main IFD
        {0xFF, 0xD8, 0xFF, 0xD9},
    });
    const auto segments = SegmentsOf(testsupport::ReadBytes(path));
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments[0].payload, expected);
}

namespace {

// TIFF offsets of an EXIF block's IFDs (main chain, Exif, GPS and
// interoperability IFDs) and of the values outside their entries, each
// named for the failure message.
std::vector<std::pair<std::string, std::uint32_t>> OffsetsOf(const Bytes& block)
{
    std::vector<std::pair<std::string, std::uint32_t>> found;
    // The TIFF header starts after the 6-byte identifier, and all offsets below count from there.
    const std::uint8_t* tiff = block.data() + 6;
    const std::size_t size = block.size() - 6;
    // A first byte of 'M' means big-endian; anything else is read little-endian.
    const bool big_endian = tiff[0] == 'M';
    const auto u16 = [&](std::uint32_t at) {
        return static_cast<std::uint16_t>(big_endian ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at]);
    };
    const auto u32 = [&](std::uint32_t at) {
        return big_endian ? std::uint32_t{u16(at)} << 16 | u16(at + 2) : std::uint32_t{u16(at + 2)} << 16 | u16(at);
    };
    // Follows at most 4 IFDs along a chain, stopping at a zero offset or one past the end. Pointer
    // tags descend into their IFD without following its chain. Other values longer than 4 bytes
    // lie outside their entry and are recorded with their offset.
    std::function<void(std::uint32_t, const std::string&, bool)> walk = [&](std::uint32_t ifd, const std::string& name,
                                                                             bool chain) {
        for (int number = 0; ifd != 0 && ifd + 2 <= size && number < 4; ++number) {
            found.push_back({name + " IFD", ifd});
            const std::uint16_t count = u16(ifd);
            for (std::uint16_t i = 0; i < count; ++i) {
                const std::uint32_t entry = ifd + 2 + 12 * i;
                const std::uint16_t tag = u16(entry);
                // Value size is count times the type's unit size. For example, 20 ASCII characters
                // give 20 bytes, which is more than 4, so the value lies outside the entry.
                const std::uint32_t bytes = u32(entry + 4) * static_cast<std::uint32_t>(Texif_stl::type_size(u16(entry + 2)));
                if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005)
                    walk(u32(entry + 8), name + " tag " + std::to_string(tag), false);
                else if (bytes > 4)
                    found.push_back({name + " tag " + std::to_string(tag), u32(entry + 8)});
            }
            if (!chain)
                return;
            ifd = u32(ifd + 2 + 12 * count);
        }
    };
    walk(u32(4), "main", true);
    return found;
}

}  // namespace

// TIFF wants IFDs and values outside their entries on word boundaries; values
// of odd length get a byte of padding. In a block kept in place for its maker
// note, what is written after the kept bytes follows the same rule.
TEST_F(WriteFixture, IfdsAndValuesStartOnEvenOffsets)
{
    for (bool maker_note : {false, true}) {
        SCOPED_TRACE(maker_note ? "maker note kept in place" : "compact");
        Tiff tiff;
        const std::uint32_t ifd0 = tiff.AddIfd({tiff.Ascii(0x010F, "Make"), tiff.Long(0x8769, 0)});
        std::vector<Tiff::Entry> exif_entries = {tiff.Ascii(0x9003, "2004:08:27 13:52:55")};
        // The maker note (tag 0x927C) makes the reader keep the whole source block, as the check
        // on exif_source below shows.
        if (maker_note)
            exif_entries.push_back(Tiff::Entry{0x927C, 7, 7, ToBytes("NOTE123")});
        const std::uint32_t exif = tiff.AddIfd(exif_entries);
        const std::uint32_t ifd1 = tiff.AddIfd({tiff.Short(0x0103, 6), tiff.Long(0x0201, 0), tiff.Long(0x0202, 3)});
        tiff.Patch32(Tiff::ValueField(ifd0, 1), exif);
        tiff.Patch32(Tiff::NextField(ifd0, 2), ifd1);
        tiff.Patch32(Tiff::ValueField(ifd1, 1), tiff.Append({0xFF, 0xD8, 0xD9}));
        const std::string path = Write(Jpeg({App1Exif(tiff)}));
        ASSERT_TRUE(doc.read_jpeg(path));
        ASSERT_EQ(doc.exif_source.bytes.empty(), !maker_note);
        // Offsets below kept_end lie inside the kept bytes and are not checked; in the compact
        // case every offset is checked.
        const std::size_t kept_end = maker_note ? doc.exif_source.bytes.size() - 6 : 0;
        // Odd-length values like this one force a padding byte.
        doc.set_image_description("abcd");  // 5 bytes with the zero
        doc.set_artist("Ann Other");
        doc.set_user_comment("x");         // 9 bytes with the code
        doc.set_date_time_original(2012, 3, 4, 5, 6, 7);
        ASSERT_TRUE(doc.write_jpeg(path));

        const auto segments = SegmentsOf(testsupport::ReadBytes(path));
        ASSERT_FALSE(segments.empty());
        const auto offsets = OffsetsOf(segments[0].payload);
        // At least 8 offsets were found, so the walk really traversed the written IFDs.
        EXPECT_GE(offsets.size(), 8u);
        for (const auto& [what, offset] : offsets) {
            if (offset >= kept_end) {
                EXPECT_EQ(offset % 2, 0u) << what << " at " << offset;
            }
        }
        Texif_stl again;
        ASSERT_TRUE(again.read_jpeg(path));
        EXPECT_EQ(again.get_image_description(), std::string("abcd\0", 5));
        EXPECT_EQ(again.get_user_comment(), "x");
        EXPECT_EQ(again.thumbnail, (Bytes{0xFF, 0xD8, 0xD9}));
    }
}

// IFD1 tags that name no thumbnail bytes (a zero length) are another
// program's, kept as they are: nothing dangles.
TEST_F(WriteFixture, IfdOneWithoutThumbnailKeepsItsTags)
{
    for (bool offset_tag : {false, true}) {
        // In both variants the thumbnail length is zero, so IFD1 points at no bytes.
        SCOPED_TRACE(offset_tag ? "offset and zero length" : "Compression and zero length");
        Tiff tiff;
        const std::uint32_t ifd0 = tiff.AddIfd({tiff.Ascii(0x010E, "old")});
        std::vector<Tiff::Entry> ifd1_entries = {tiff.Short(0x0103, 6), tiff.Long(0x0202, 0)};
        if (offset_tag)
            ifd1_entries.push_back(tiff.Long(0x0201, 0));
        tiff.Patch32(Tiff::NextField(ifd0, 1), tiff.AddIfd(ifd1_entries));
        const std::string path = Write(Jpeg({App1Exif(tiff)}));
        ASSERT_TRUE(doc.read_jpeg(path));
        // Reading alone must not mark the document modified.
        EXPECT_FALSE(doc.modified);
        doc.set_artist("Ann");
        ASSERT_TRUE(doc.write_jpeg(path));

        Texif_stl again;
        ASSERT_TRUE(again.read_jpeg(path));
        ASSERT_EQ(again.ifds.size(), 2u);
        EXPECT_FALSE(again.modified);
        // Each IFD1 entry of the source comes back with the same tag, type and data.
        for (const Tiff::Entry& kept : ifd1_entries) {
            const auto* entry = again.find_entry_in(again.ifds[1], kept.tag);
            ASSERT_NE(entry, nullptr) << kept.tag;
            EXPECT_EQ(entry->type, kept.type);
            EXPECT_EQ(entry->data, kept.value) << kept.tag;
        }
    }
}

TEST_F(WriteFixture, UncompressedThumbnailIsWrittenAsOneStrip)
{
    Tiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({tiff.Ascii(0x010E, "strips")});
    // Compression 1 with two strips. StripOffsets holds 8 zero bytes, patched below;
    // StripByteCounts gives 6 for each strip.
    const std::uint32_t ifd1 = tiff.AddIfd({tiff.Short(0x0103, 1), Tiff::Entry{0x0111, 4, 2, Bytes(8, 0)},
                                            Tiff::Entry{0x0117, 4, 2, Concat({tiff.U32(6), tiff.U32(6)})}});
    tiff.Patch32(Tiff::NextField(ifd0, 1), ifd1);
    const std::uint32_t strips = tiff.Append(ToBytes("stripAstripB"));
    // The value field holds the offset of the StripOffsets array. Reading one byte is enough
    // because it is little-endian and below 256.
    const std::uint32_t array = tiff.bytes()[Tiff::ValueField(ifd1, 1)];  // little-endian, below 256
    tiff.Patch32(array, strips);
    tiff.Patch32(array + 4, strips + 6);
    const std::string path = Write(Jpeg({App1Exif(tiff)}));
    ASSERT_TRUE(doc.read_jpeg(path));
    // Only the first strip is taken as the thumbnail.
    EXPECT_EQ(ToText(doc.thumbnail), "stripA");
    ASSERT_TRUE(doc.write_jpeg(path));
    Texif_stl again;
    ASSERT_TRUE(again.read_jpeg(path));
    EXPECT_EQ(ToText(again.thumbnail), "stripA");
    // Written back as one strip, counted as 6 bytes.
    EXPECT_EQ(again.find_entry_in(again.ifds[1], 0x0111)->count(), 1u);
    EXPECT_EQ(again.find_entry_in(again.ifds[1], 0x0117)->data, tiff.U32(6));
}

TEST_F(WriteFixture, SegmentsAreRewrittenInOrderAroundTheNewExifSegment)
{
    Tiff tiff;
    tiff.AddIfd({tiff.Ascii(0x010E, "old")});
    const Segment xmp{kApp1, ToBytes(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34))};
    const Segment broken_exif{kApp1, ToBytes(std::string("Exif\0\0II*\0\x08\0\0\0\0\0", 16))};
    const Segment tables{0xFFDB, Bytes(67, 3)};
    const Segment empty_comment{0xFFFE, {}};
    const Bytes trailer = ToBytes("bytes after EOI");
    // The segments start in the order JFIF, XMP, Exif, broken Exif, tables, empty comment, and a
    // trailer follows the end-of-image marker.
    const std::string path =
        Write(Jpeg({App0Jfif(), xmp, App1Exif(tiff), broken_exif, tables, empty_comment}, trailer));
    ASSERT_TRUE(doc.read_jpeg(path));
    doc.set_artist("Ann");
    ASSERT_TRUE(doc.write_jpeg(path));

    const Bytes written = testsupport::ReadBytes(path);
    std::size_t image_start = 0;
    const auto segments = SegmentsOf(written, &image_start);
    // The new Exif segment moves to just after JFIF; every other segment keeps its relative order.
    ASSERT_EQ(segments.size(), 6u);
    EXPECT_EQ(segments[0].payload, App0Jfif().payload);  // JFIF stays first
    EXPECT_EQ(segments[1].code, kApp1);
    EXPECT_EQ(segments[1].payload, doc.markers[2].data);
    EXPECT_EQ(segments[2].payload, xmp.payload);
    EXPECT_EQ(segments[3].payload, broken_exif.payload);
    EXPECT_EQ(segments[4].payload, tables.payload);
    EXPECT_EQ(segments[5].code, 0xFFFE);
    EXPECT_TRUE(segments[5].payload.empty());  // length field 2
    // Image data and the trailer after the end-of-image marker are copied unchanged.
    EXPECT_EQ(Bytes(written.begin() + image_start, written.end()), ImageData(trailer));
}

TEST_F(WriteFixture, ChangesWithNoExifSegmentToCarryThemAreRefused)
{
    // IFD0 reads, IFD1 fails: the segment stays raw while ifds holds IFD0.
    Tiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({tiff.Ascii(0x010E, "kept")});
    // An empty IFD, which the comment above says fails to read.
    tiff.Patch32(Tiff::NextField(ifd0, 1), tiff.AddIfd({}));
    const std::string path = Write(Jpeg({App1Exif(tiff)}));
    const Bytes before = testsupport::ReadBytes(path);
    TraceRecorder trace;
    // Captures trace text so the refusal's message can be checked.
    doc.tracer = &trace;
    ASSERT_TRUE(doc.read_jpeg(path));
    ASSERT_EQ(doc.ifds.size(), 1u);
    ASSERT_FALSE(doc.markers[1].is_exif);
    doc.set_artist("lost edit");
    ASSERT_TRUE(doc.modified);
    EXPECT_FALSE(doc.write_jpeg(path));
    // The refused write leaves the file byte for byte as it was.
    EXPECT_EQ(testsupport::ReadBytes(path), before);
    EXPECT_TRUE(trace.Contains("The EXIF segment could not be read, so the changes cannot be written\n"));
}

TEST_F(WriteFixture, PointersIntoTheirOwnIfdAreWrittenAsEntries)
{
    // An Exif IFD holding an Exif pointer reads the nested IFD into itself;
    // regenerating it must not recurse without end.
    Tiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({tiff.Long(0x8769, 0)});
    const std::uint32_t exif = tiff.AddIfd({tiff.Ascii(0x9003, "2004:08:27 13:52:55"), tiff.Long(0x8769, 0)});
    const std::uint32_t nested = tiff.AddIfd({tiff.Ascii(0x9004, "2004:08:27 13:52:55")});
    tiff.Patch32(Tiff::ValueField(ifd0, 0), exif);
    tiff.Patch32(Tiff::ValueField(exif, 1), nested);
    const std::string path = Write(Jpeg({App1Exif(tiff)}));
    ASSERT_TRUE(doc.read_jpeg(path));
    // Three entries: the date, the inner pointer, and the nested IFD's date read into the same
    // IFD.
    ASSERT_EQ(doc.exif_ifd.entries.size(), 3u);
    ASSERT_TRUE(doc.write_jpeg(path));
    Texif_stl again;
    ASSERT_TRUE(again.read_jpeg(path));
    EXPECT_TRUE(again.markers[1].is_exif);
    EXPECT_NE(again.find_entry(0x9004), nullptr);
    EXPECT_NE(again.find_entry(0x9003), nullptr);
}

TEST_F(WriteFixture, RepeatedPointerKindsAllPointAtTheOneCopy)
{
    Tiff tiff;
    // Two Exif pointers; both are patched below to the same IFD.
    const std::uint32_t ifd0 = tiff.AddIfd({tiff.Long(0x8769, 0), tiff.Long(0x8769, 0)});
    const std::uint32_t exif = tiff.AddIfd({tiff.Ascii(0x9003, "2004:08:27 13:52:55")});
    tiff.Patch32(Tiff::ValueField(ifd0, 0), exif);
    tiff.Patch32(Tiff::ValueField(ifd0, 1), exif);
    const std::string path = Write(Jpeg({App1Exif(tiff)}));
    ASSERT_TRUE(doc.read_jpeg(path));
    ASSERT_EQ(doc.ifds[0].entries[1].data, tiff.U32(exif));  // read once, then kept as an entry
    ASSERT_TRUE(doc.write_jpeg(path));
    Texif_stl again;
    ASSERT_TRUE(again.read_jpeg(path));
    ASSERT_EQ(again.ifds[0].entries.size(), 2u);
    // IFD0 now holds two entries, so the Exif IFD follows at 8 + 2 + 2 * 12 + 4 = 38, and the
    // repeated pointer is rewritten to it.
    EXPECT_EQ(again.ifds[0].entries[1].data, tiff.U32(8 + 2 + 2 * 12 + 4));  // the Exif IFD's new offset
    EXPECT_EQ(again.exif_ifd.entries.size(), 1u);
}

TEST_F(WriteFixture, BlockLargerThanASegmentIsRefused)
{
    Tiff tiff;
    // Type 1 with a count of 70000 gives a 70000-byte value, more than a segment's 16-bit length
    // field can hold.
    const std::uint32_t ifd0 = tiff.AddIfd({tiff.Ascii(0x010E, "big"), Tiff::Entry{0x8298, 1, 70000, {0, 0, 0, 0}}});
    // The trailer's offset in the file is 2 (start marker) + 4 (marker and length) + payload +
    // image data. Subtracting 12 (start marker, marker, length and the 6-byte identifier) turns it
    // into a TIFF offset, so the value reads the trailer's bytes.
    const std::uint32_t trailer_offset =
        static_cast<std::uint32_t>(2 + 4 + tiff.Payload().size() + ImageData().size()) - 12;
    tiff.Patch32(Tiff::ValueField(ifd0, 1), trailer_offset);
    const std::string path = Write(Jpeg({App1Exif(tiff)}, Bytes(70000, 'c')));
    const Bytes before = testsupport::ReadBytes(path);
    ASSERT_TRUE(doc.read_jpeg(path));
    ASSERT_TRUE(doc.markers[1].is_exif);
    doc.set_artist("Ann");
    EXPECT_FALSE(doc.write_jpeg(path));
    // The edit stays unsaved and the file stays untouched after the refusal.
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(testsupport::ReadBytes(path), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(WriteFixture, ReplacementKeepsModeTimeAndLinksAndLeavesNoTemporaryFile)
{
    const std::string path = Write(Jpeg({App0Jfif()}));
    const struct timespec old_times[2] = {{0, UTIME_OMIT}, {1100000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string link = scratch.file("link.jpg");
    fs::create_symlink(path, link);

    // Read and written through the symbolic link; the link must stay a link and the file it names
    // must change.
    ASSERT_TRUE(doc.read_jpeg(link));
    doc.set_image_description("through the link");
    ASSERT_TRUE(doc.write_jpeg(link));

    EXPECT_TRUE(fs::is_symlink(link));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);  // read-only cleared for the owner only
    EXPECT_EQ(status.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 123456789);
    Texif_stl again;
    ASSERT_TRUE(again.read_jpeg(path));
    EXPECT_EQ(again.get_image_description(), std::string("through the link\0", 17));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"link.jpg", "photo.jpg"}));
}

TEST_F(WriteFixture, DestinationFolderThatVanishedFails)
{
    const std::string path = Write(Jpeg({App0Jfif()}));
    ASSERT_TRUE(doc.read_jpeg(path));
    doc.set_artist("Ann");
    EXPECT_FALSE(doc.write_jpeg(scratch.file("gone/photo.jpg")));
    EXPECT_TRUE(doc.modified);
    // `photo.jpg.missing` does not exist, so its parent folder cannot be found.
    EXPECT_FALSE(doc.write_jpeg(path + ".missing/x.jpg"));

    // The source itself vanished: its image data cannot be copied.
    fs::remove(path);
    // With the source gone the write fails, and the check below shows nothing was created.
    EXPECT_FALSE(doc.write_jpeg(scratch.file("copy.jpg")));
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(WriteFixture, WriteFailingPartWayLeavesTheOriginalIntact)
{
    const std::string path = Write(Jpeg({App0Jfif()}, Bytes(200000, 'x')));
    const Bytes before = testsupport::ReadBytes(path);
    ASSERT_TRUE(doc.read_jpeg(path));
    doc.set_artist("Ann");

    // A file-size limit below the new file's size makes a write fail part-way.
    bool written = true;
    {
        // Limits file size to 100000 bytes while the new file holds about 200000 bytes of image
        // data. The limit is lifted at the end of this scope.
        const testsupport::ScopedFileSizeLimit limit(100000);
        written = doc.write_jpeg(path);
    }

    EXPECT_FALSE(written);
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(testsupport::ReadBytes(path), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"photo.jpg"});
    // Because modified stayed true, the same edit can still be written.
    EXPECT_TRUE(doc.write_jpeg(path));  // and works once the limit is gone
}

TEST_F(WriteFixture, TracingChangesNothingButTheTrace)
{
    Tiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({tiff.Long(0x8769, 0), tiff.Ascii(0x010E, "old")});
    tiff.Patch32(Tiff::ValueField(ifd0, 0), tiff.AddIfd({tiff.Ascii(0x9003, "2004:08:27 13:52:55")}));
    const Bytes source = Jpeg({App1Exif(tiff), App0Jfif()});
    // The same source and edits, written under a different name with and without a tracer, so the
    // outputs can be compared byte for byte.
    auto run = [&](Texif_stl::tracer_interface* sink, const std::string& name) {
        const std::string path = Write(source, name);
        Texif_stl document;
        document.tracer = sink;
        EXPECT_TRUE(document.read_jpeg(path));
        document.set_image_description("new");
        document.set_date_time_original(2020, 2, 29, 1, 2, 3);
        EXPECT_TRUE(document.write_jpeg(path));
        return testsupport::ReadBytes(path);
    };
    TraceRecorder trace;
    EXPECT_EQ(run(nullptr, "quiet.jpg"), run(&trace, "traced.jpg"));
    EXPECT_TRUE(trace.Contains("Generate exif_data for writting\n"));
    // The literal is split after the \xB0 escape, because otherwise the following 1 would be read
    // as part of that hex escape.
    EXPECT_TRUE(trace.Contains("  Generate ifd n\xC2\xB0" "1\n"));
    EXPECT_TRUE(trace.Contains("Writing marker ffd8 size = 0 hasData = 0\n"));
}

TEST_F(WriteFixture, TwoDocumentsOnTwoThreads)
{
    Tiff tiff;
    tiff.AddIfd({tiff.Ascii(0x010E, "shared")});
    const Bytes source = Jpeg({App1Exif(tiff)});
    auto work = [&](const std::string& name, TraceRecorder& trace, Bytes& result) {
        const std::string path = Write(source, name);
        for (int i = 0; i < 200; ++i) {
            Texif_stl document;
            document.tracer = &trace;
            // Each thread runs 200 read, edit and write rounds on its own file and returns early
            // on any failure.
            document.flush_to_disk = false;
            if (!document.read_jpeg(path))
                return;
            document.set_artist(name + std::to_string(i));
            if (!document.write_jpeg(path))
                return;
        }
        result = testsupport::ReadBytes(path);
    };
    TraceRecorder trace_a, trace_b;
    Bytes result_a, result_b;
    std::thread a(work, "a.jpg", std::ref(trace_a), std::ref(result_a));
    std::thread b(work, "b.jpg", std::ref(trace_b), std::ref(result_b));
    a.join();
    b.join();
    Texif_stl check;
    ASSERT_TRUE(check.read_jpeg(scratch.file("a.jpg")));
    // The last round's artist, index 199, must be the one on disk.
    EXPECT_EQ(check.get_artist(), std::string("a.jpg199\0", 9));
    ASSERT_TRUE(check.read_jpeg(scratch.file("b.jpg")));
    EXPECT_EQ(check.get_artist(), std::string("b.jpg199\0", 9));
    // Each trace holds only its own file's lines.
    for (const auto& piece : trace_a.pieces)
        EXPECT_EQ(piece.find("b.jpg"), std::string::npos);
    // 400 writes left no temporary file behind.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}
