// Offsets outside the EXIF block that count across the head to what follows
// the image data: an MPF index (phones keep gain maps and depth maps this
// way) and an AFCP trailer. A head that grows or shrinks must carry them along.
#include "ExifFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace exiftest;

namespace {

constexpr std::uint16_t kApp2 = 0xFFE2;
constexpr std::uint16_t kApp13 = 0xFFED;

std::uint32_t Get32(const Bytes& bytes, std::size_t at, bool big_endian)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t{bytes[at + static_cast<std::size_t>(i)]} << (big_endian ? 24 - 8 * i : 8 * i);
    return value;
}

Bytes Put32(std::uint32_t value, bool big_endian)
{
    Bytes bytes(4);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (big_endian ? 24 - 8 * i : 8 * i));
    return bytes;
}

Bytes Put16(std::uint16_t value, bool big_endian)
{
    return big_endian ? Bytes{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}
                      : Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

// Where each segment's marker lies in Jpeg(segments).
std::vector<std::size_t> SegmentPositions(const std::vector<Segment>& segments)
{
    std::vector<std::size_t> positions;
    std::size_t at = 2;
    for (const Segment& segment : segments) {
        positions.push_back(at);
        at += 4 + segment.payload.size();
    }
    return positions;
}

// An MPF segment naming the file itself and a second image at `offset` from
// its MP header.
Segment Mpf(bool big_endian, std::uint32_t second_size, std::uint32_t offset)
{
    const std::uint32_t entries_at = 8 + 2 + 3 * 12 + 4;
    Bytes tiff = Concat({big_endian ? ToBytes("MM") : ToBytes("II"), Put16(42, big_endian), Put32(8, big_endian),
                         Put16(3, big_endian),
                         Put16(0xB000, big_endian), Put16(7, big_endian), Put32(4, big_endian), ToBytes("0100"),
                         Put16(0xB001, big_endian), Put16(4, big_endian), Put32(1, big_endian), Put32(2, big_endian),
                         Put16(0xB002, big_endian), Put16(7, big_endian), Put32(32, big_endian),
                         Put32(entries_at, big_endian), Put32(0, big_endian),
                         // The file itself, then the second image.
                         Put32(0x20030000, big_endian), Put32(1000, big_endian), Put32(0, big_endian), Bytes(4, 0),
                         Put32(0, big_endian), Put32(second_size, big_endian), Put32(offset, big_endian), Bytes(4, 0)});
    return Segment{kApp2, Concat({ToBytes(std::string("MPF\0", 4)), tiff})};
}

// The offset of the second image in the MPF index of a written file, and
// where the MP header lies.
bool SecondImage(const Bytes& file, std::size_t& header, std::uint32_t& offset)
{
    for (std::size_t i = 2; i + 4 <= file.size();) {
        const std::size_t length = static_cast<std::size_t>(file[i + 2] << 8 | file[i + 3]);
        if (file[i + 1] == 0xE2 && file.size() > i + 8 && std::equal(file.begin() + i + 4, file.begin() + i + 8,
                                                                     std::string("MPF\0", 4).begin())) {
            header = i + 8;
            const bool big_endian = file[header] == 'M';
            offset = Get32(file, header + 50 + 16 + 8, big_endian);
            return true;
        }
        if (file[i + 1] == 0xDA)
            return false;
        i += 2 + length;
    }
    return false;
}

class ImageOffsets : public ::testing::Test {
protected:
    std::string Write(const Bytes& bytes)
    {
        const std::string path = scratch.file("photo.jpg");
        testsupport::WriteBytes(path, bytes);
        return path;
    }
    testsupport::ScratchDir scratch;
    Texif_stl doc;
};

Tiff SmallExif()
{
    Tiff tiff;
    tiff.AddIfd({tiff.Ascii(0x010F, "Phone")});
    return tiff;
}

}  // namespace

// The MP index counts from its own header to images after the first one's
// EOI: a segment after it that grows, or an EXIF segment that moves in front
// of it, changes that distance, and the index must follow.
TEST_F(ImageOffsets, MpIndexFollowsTheImagesAfterTheImageData)
{
    struct Case {
        const char* name;
        bool big_endian;
        bool exif_after_mpf;  // read after MPF, written in front of it
        int growth;           // bytes added to the APP13 segment after MPF
    };
    const Case cases[] = {
        {"a block after MPF grows", false, false, 101},
        {"a block after MPF shrinks, big-endian index", true, false, -9},
        {"the EXIF segment moves in front of MPF", false, true, 0},
    };
    const Bytes second = Concat({{0xFF, 0xD8, 0xFF, 0xD9}, ToBytes("gain map")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Segment photoshop{kApp13, Concat({ToBytes(std::string("Photoshop 3.0\0", 14)), Bytes(20, 0x42)})};
        std::vector<Segment> segments = {App1Exif(SmallExif()), Mpf(c.big_endian, 0, 0), photoshop};
        if (c.exif_after_mpf)
            std::swap(segments[0], segments[1]);
        const std::size_t mpf_index = c.exif_after_mpf ? 0 : 1;
        const std::size_t header = SegmentPositions(segments)[mpf_index] + 8;
        const std::size_t second_at = Jpeg(segments).size();
        segments[mpf_index] = Mpf(c.big_endian, static_cast<std::uint32_t>(second.size()),
                                  static_cast<std::uint32_t>(second_at - header));
        const std::string path = Write(Jpeg(segments, second));

        ASSERT_TRUE(doc.read_jpeg(path));
        doc.set_image_description("a caption");
        for (Texif_stl::marker& segment : doc.markers)
            if (segment.code == kApp13)
                segment.data.resize(static_cast<std::size_t>(static_cast<int>(segment.data.size()) + c.growth), 0x43);
        ASSERT_TRUE(doc.write_jpeg(path));

        const Bytes written = testsupport::ReadBytes(path);
        std::size_t new_header = 0;
        std::uint32_t offset = 0;
        ASSERT_TRUE(SecondImage(written, new_header, offset));
        ASSERT_LE(new_header + offset + second.size(), written.size());
        EXPECT_EQ(Bytes(written.begin() + static_cast<std::ptrdiff_t>(new_header + offset), written.end()), second);
    }
}

// An AFCP trailer names its own start and its records by file offsets.
TEST_F(ImageOffsets, AfcpOffsetsFollowTheFile)
{
    for (bool big_endian : {true, false}) {
        SCOPED_TRACE(big_endian ? "AXS!" : "AXS*");
        const Bytes mark = ToBytes(big_endian ? "AXS!" : "AXS*");
        const std::vector<Segment> segments = {App1Exif(SmallExif())};
        const std::uint32_t start = static_cast<std::uint32_t>(Jpeg(segments).size());
        const std::uint32_t record = start + 12 + 12;
        const Bytes trailer = Concat({mark, {1, 0}, Put16(1, big_endian), Bytes(4, 0),
                                      ToBytes("TEXT"), Put32(5, big_endian), Put32(record, big_endian),
                                      ToBytes("hello"),
                                      mark, Put32(start, big_endian), Bytes(4, 0)});
        const std::string path = Write(Jpeg(segments, trailer));
        ASSERT_TRUE(doc.read_jpeg(path));
        doc.set_image_description("a caption that makes the head grow");
        ASSERT_TRUE(doc.write_jpeg(path));

        const Bytes written = testsupport::ReadBytes(path);
        const std::uint32_t new_start = Get32(written, written.size() - 8, big_endian);
        ASSERT_EQ(new_start, written.size() - trailer.size());
        EXPECT_EQ(Bytes(written.begin() + new_start, written.begin() + new_start + 4), mark);
        const std::uint32_t new_record = Get32(written, new_start + 12 + 8, big_endian);
        ASSERT_LE(new_record + 5, written.size());
        EXPECT_EQ(ToText(Bytes(written.begin() + new_record, written.begin() + new_record + 5)), "hello");
        // Only the offsets changed in the image data.
        EXPECT_EQ(written.size() - new_start, trailer.size());
    }
}
