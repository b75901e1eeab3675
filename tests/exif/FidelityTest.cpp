// Small files that each hold one thing a careless rewrite damages, edited as
// the program edits a photo and then judged by exiftool and exiv2: nothing
// the engine does not own may change, and what it writes must be where other
// programs read it.
#include "ExifFixtures.h"
#include "PeerCheck.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace exiftest;

namespace {

constexpr std::uint16_t kApp1 = 0xFFE1;
const std::string kDate = "2012:03:04 05:06:07";

class Fidelity : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::HaveProgram("exiftool") && testsupport::HaveProgram("exiv2"))
            << "exiftool and exiv2 are needed (scripts/install-deps.sh installs them)";
    }
    std::string Source(const Bytes& bytes)
    {
        const std::string path = scratch.file("source.jpg");
        testsupport::WriteBytes(path, bytes);
        return path;
    }
    // The four fields set as the editing workflow sets them, written to a copy.
    std::string Edit(const std::string& from, const std::string& description, const std::string& name)
    {
        Texif_stl doc;
        EXPECT_TRUE(doc.read_jpeg(from));
        doc.set_image_description(description);
        doc.set_user_comment("Kept comment");
        doc.set_artist("Ann");
        for (auto setter : {&Texif_stl::set_date_time_original, &Texif_stl::set_date_time,
                            &Texif_stl::set_date_time_digitized})
            (doc.*setter)(2012, 3, 4, 5, 6, 7);
        const std::string copy = scratch.file(name);
        testsupport::CopyFile(from, copy);
        EXPECT_TRUE(doc.write_jpeg(copy));
        return copy;
    }
    static void ExpectPeersAgree(const std::string& source, const std::string& copy, const std::string& description)
    {
        for (const std::string& change : peers::ChangedValues(source, copy))
            ADD_FAILURE() << "changed: " << change;
        for (const std::string& warning : peers::NewWarnings(source, copy))
            ADD_FAILURE() << "new exiftool warning: " << warning;
        const auto exiv2 = peers::Exiv2Values(copy);
        const std::map<std::string, std::string> wanted = {
            {"Exif.Image.ImageDescription", description}, {"Exif.Image.Artist", "Ann"},
            {"Exif.Photo.UserComment", "Kept comment"},   {"Exif.Photo.DateTimeOriginal", kDate},
            {"Exif.Photo.DateTimeDigitized", kDate},      {"Exif.Image.DateTime", kDate}};
        for (const auto& [key, value] : wanted) {
            auto found = exiv2.find(key);
            EXPECT_TRUE(found != exiv2.end() && found->second.size() >= value.size() &&
                        found->second.compare(found->second.size() - value.size(), value.size(), value) == 0)
                << "exiv2 does not read " << key << " as " << value;
        }
    }
    static Bytes ExifPayload(const std::string& path)
    {
        const Bytes file = testsupport::ReadBytes(path);
        std::size_t i = 2;
        while (i + 4 <= file.size()) {
            const std::size_t length = static_cast<std::size_t>(file[i + 2] << 8 | file[i + 3]);
            if ((file[i] << 8 | file[i + 1]) == kApp1)
                return Bytes(file.begin() + i + 4, file.begin() + i + 2 + length);
            i += 2 + length;
        }
        return {};
    }

    testsupport::ScratchDir scratch;
};

}  // namespace

// A maker note whose entries point at bytes by their distance from the TIFF
// header, so that it only reads right where it lies.
TEST_F(Fidelity, MakerNoteAndWhatItReachesStayInPlace)
{
    Tiff tiff;
    const std::uint32_t ifd0 =
        tiff.AddIfd({tiff.Ascii(0x010F, "Panasonic"), tiff.Ascii(0x0110, "DMC-FZ30"), tiff.Long(0x8769, 0)});
    const std::uint32_t exif =
        tiff.AddIfd({tiff.Ascii(0x9003, "2005:01:02 03:04:05"), Tiff::Entry{0x927C, 7, 0, Bytes(4, 0)}});
    const std::uint32_t maker_note = tiff.Append(ToBytes(std::string("Panasonic\0\0\0", 12)));
    tiff.AddIfd({tiff.Short(0x0001, 2), tiff.Ascii(0x0033, "2004:05:06 07:08:09"), tiff.Ascii(0x0051, "LUMIX LENS")});
    const std::uint32_t maker_note_size = static_cast<std::uint32_t>(tiff.bytes().size()) - maker_note;
    tiff.Patch32(Tiff::ValueField(ifd0, 2), exif);
    tiff.Patch32(Tiff::ValueField(exif, 1) - 4, maker_note_size);
    tiff.Patch32(Tiff::ValueField(exif, 1), maker_note);
    const std::string source = Source(Jpeg({App1Exif(tiff)}));

    const std::string copy = Edit(source, "Maker note kept", "copy.jpg");
    const Bytes before = App1Exif(tiff).payload;
    const Bytes after = ExifPayload(copy);
    const std::size_t tiff_start = 6;
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + tiff_start + maker_note, before.end(),
                           after.begin() + tiff_start + maker_note));
    Texif_stl reread;
    ASSERT_TRUE(reread.read_jpeg(copy));
    const auto* entry = reread.find_entry_in(reread.exif_ifd, 0x927C);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->source_offset, maker_note);
    EXPECT_EQ(entry->source_count, maker_note_size);
    ExpectPeersAgree(source, copy, "Maker note kept");

    // Saved again and again, the block does not grow.
    const std::string again = Edit(copy, "Maker note KEPT", "again.jpg");
    EXPECT_EQ(ExifPayload(again).size(), after.size());
    EXPECT_EQ(ExifPayload(Edit(again, "Maker note kept", "third.jpg")), after);
}

// A big-endian file whose thumbnail offset and length are SHORTs, as a
// Kodak DC210 writes them.
TEST_F(Fidelity, ShortThumbnailFieldsKeepTheirTypeInABigEndianFile)
{
    Tiff tiff(true);
    const std::uint32_t ifd0 = tiff.AddIfd({tiff.Ascii(0x010F, "Eastman Kodak Company"), tiff.Long(0x8769, 0)});
    const std::uint32_t exif = tiff.AddIfd({tiff.Ascii(0x9003, "2001:02:03 04:05:06")});
    const Bytes thumbnail = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xD9};
    const std::uint32_t ifd1 = tiff.AddIfd({tiff.Short(0x0103, 6), tiff.Short(0x0201, 0),
                                            tiff.Short(0x0202, static_cast<std::uint16_t>(thumbnail.size()))});
    tiff.Patch32(Tiff::ValueField(ifd0, 1), exif);
    tiff.Patch32(Tiff::NextField(ifd0, 2), ifd1);
    tiff.Patch32(Tiff::ValueField(ifd1, 1), tiff.Append(thumbnail) << 16);
    const std::string source = Source(Jpeg({App1Exif(tiff)}));

    const std::string copy = Edit(source, "Short thumbnail fields", "copy.jpg");
    Texif_stl reread;
    ASSERT_TRUE(reread.read_jpeg(copy));
    EXPECT_EQ(reread.thumbnail, thumbnail);
    ASSERT_EQ(reread.ifds.size(), 2u);
    for (std::uint16_t tag : {0x0201, 0x0202}) {
        const auto* entry = reread.find_entry_in(reread.ifds[1], tag);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, 3);
    }
    EXPECT_EQ(testsupport::RunCommand({"exiftool", "-b", "-ThumbnailImage", copy}).output, ToText(thumbnail));
    ExpectPeersAgree(source, copy, "Short thumbnail fields");
}

// A second APP1 segment that starts like a big-endian EXIF block and fails
// its check must not change how the first block is written.
TEST_F(Fidelity, FailedSegmentLeavesTheByteOrderAlone)
{
    Tiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({tiff.Short(0x0112, 6), tiff.Ascii(0x010F, "Maker"), tiff.Long(0x8769, 0)});
    tiff.Patch32(Tiff::ValueField(ifd0, 2), tiff.AddIfd({tiff.Short(0xA002, 640), tiff.Long(0xA003, 480)}));
    const Segment damaged{kApp1, Concat({ToBytes(std::string("Exif\0\0MM\0\x2B\0\0\0\x08", 14)), Bytes(20, 0)})};
    const std::string source = Source(Jpeg({App1Exif(tiff), damaged}));

    Texif_stl doc;
    ASSERT_TRUE(doc.read_jpeg(source));
    EXPECT_FALSE(doc.exif_motorola);
    const std::string copy = Edit(source, "Byte order kept", "copy.jpg");
    Texif_stl reread;
    ASSERT_TRUE(reread.read_jpeg(copy));
    const auto* orientation = reread.find_entry(0x0112);
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(orientation->data, tiff.U16(6));
    ExpectPeersAgree(source, copy, "Byte order kept");
}

// Two APP1 segments that both hold an EXIF block: the tree is written once,
// into the first, so saving again does not grow the file.
TEST_F(Fidelity, TwoExifSegmentsAreWrittenAsOneBlock)
{
    Tiff first;
    const std::uint32_t ifd0 = first.AddIfd({first.Ascii(0x010F, "Maker"), first.Long(0x8769, 0)});
    first.Patch32(Tiff::ValueField(ifd0, 1), first.AddIfd({first.Short(0xA002, 640)}));
    Tiff second;
    second.AddIfd({second.Ascii(0x0131, "Other program")});
    const std::string source = Source(Jpeg({App1Exif(first), App0Jfif(), App1Exif(second)}));

    const std::string copy = Edit(source, "One block", "copy.jpg");
    const std::string again = Edit(copy, "One BLOCK", "again.jpg");
    EXPECT_EQ(testsupport::ReadBytes(again).size(), testsupport::ReadBytes(copy).size());
    Texif_stl reread;
    ASSERT_TRUE(reread.read_jpeg(again));
    EXPECT_EQ(reread.ifds.size(), 1u);
    int exif_segments = 0;
    for (const auto& segment : reread.markers)
        exif_segments += segment.code == kApp1 && segment.is_exif;
    EXPECT_EQ(exif_segments, 1);
    ExpectPeersAgree(source, copy, "One block");
}

// Where the new values go: into the Exif IFD, whose pointer is created in
// IFD0 when missing and made a real pointer when stored with another type;
// values that an earlier program kept in IFD0 move there.
TEST_F(Fidelity, WrittenValuesAreWhereReadersLook)
{
    struct Case {
        const char* name;
        bool exif_pointer_as_text;
        bool maker_note;  // the block is then kept in place
    };
    for (const Case c : {Case{"no Exif IFD", false, false}, Case{"Exif pointer stored as ASCII", true, false},
                         Case{"Exif pointer stored as ASCII, maker note", true, true}}) {
        SCOPED_TRACE(c.name);
        Tiff tiff;
        std::vector<Tiff::Entry> ifd0_entries = {
            tiff.Ascii(0x010F, "Canon"),
            Tiff::Entry{0x9286, 7, 12, ToBytes(std::string("ASCII\0\0\0old!", 12))}};
        if (c.exif_pointer_as_text)
            ifd0_entries.push_back(Tiff::Entry{0x8769, 2, 4, Bytes(4, 0)});
        const std::uint32_t ifd0 = tiff.AddIfd(ifd0_entries);
        if (c.exif_pointer_as_text) {
            std::vector<Tiff::Entry> exif_entries = {tiff.Short(0xA002, 640), tiff.Long(0xA003, 480)};
            if (c.maker_note)
                exif_entries.push_back(Tiff::Entry{0x927C, 7, 0, Bytes(4, 0)});
            const std::uint32_t exif = tiff.AddIfd(exif_entries);
            tiff.Patch32(Tiff::ValueField(ifd0, 2), exif);
            if (c.maker_note) {
                const std::uint32_t maker_note = tiff.AddIfd({tiff.Ascii(0x0006, "Canon FIXTURE CAMERA")});
                tiff.Patch32(Tiff::ValueField(exif, 2) - 4, static_cast<std::uint32_t>(tiff.bytes().size()) - maker_note);
                tiff.Patch32(Tiff::ValueField(exif, 2), maker_note);
            }
        }
        const std::string source = Source(Jpeg({App1Exif(tiff)}));
        Texif_stl read;
        ASSERT_TRUE(read.read_jpeg(source));
        EXPECT_EQ(read.exif_source.bytes.empty(), !c.maker_note);

        const std::string copy = Edit(source, "Where readers look", "copy.jpg");
        Texif_stl reread;
        ASSERT_TRUE(reread.read_jpeg(copy));
        ASSERT_EQ(reread.ifds.size(), 1u);
        for (std::uint16_t tag : {0x9286, 0x9003, 0x9004})
            EXPECT_NE(reread.find_entry_in(reread.exif_ifd, tag), nullptr) << std::hex << tag;
        EXPECT_EQ(reread.find_entry_in(reread.ifds[0], 0x9286), nullptr);
        EXPECT_EQ(reread.find_entry_in(reread.exif_ifd, 0x9000) != nullptr, !c.exif_pointer_as_text);
        const auto* pointer = reread.find_entry_in(reread.ifds[0], 0x8769);
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(pointer->type, 4);
        ExpectPeersAgree(source, copy, "Where readers look");
    }
}

// Readers may search an IFD's entries by tag, so every IFD is written in
// ascending tag order; a geotagged photo's GPS pointer comes after the Exif
// pointer.
TEST_F(Fidelity, EveryIfdIsWrittenInAscendingTagOrder)
{
    LUMITAG_REQUIRE_SAMPLES();
    const auto ascending = [](const Texif_stl::ifd_type& ifd) {
        return std::is_sorted(ifd.entries.begin(), ifd.entries.end(),
                              [](const auto& a, const auto& b) { return a.tag < b.tag; });
    };
    int geotagged = 0;
    for (const auto& file : std::filesystem::directory_iterator(testsupport::SamplesDir())) {
        if (file.path().extension() != ".jpg")
            continue;
        SCOPED_TRACE(file.path().filename().string());
        const std::string copy = Edit(file.path().string(), "In tag order", "copy.jpg");
        Texif_stl reread;
        if (!reread.read_jpeg(copy))
            continue;  // a sample the engine cannot read is left as it was
        geotagged += reread.find_entry_in(reread.ifds.front(), 0x8825) != nullptr;
        for (const auto& ifd : reread.ifds)
            EXPECT_TRUE(ascending(ifd));
        for (const auto* sub : {&reread.exif_ifd, &reread.gps_ifd, &reread.interop_ifd})
            EXPECT_TRUE(ascending(*sub));
    }
    EXPECT_GT(geotagged, 0) << "no sample has a GPS pointer in IFD0";
}
