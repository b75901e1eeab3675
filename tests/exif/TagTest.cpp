// Tag access: the getters' decoding, the setters' change tracking and where
// created tags go.
#include "ExifFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace exiftest;

namespace {

// The 8-byte character code that heads a UserComment: "ASCII" followed by three NULs. The length
// constructor keeps the NULs, which a plain literal would cut off.
const std::string kAsciiPrefix("ASCII\0\0\0", 8);

class TagFixture : public ::testing::Test {
protected:
    // Reads a file whose EXIF block has IFD0 (`ifd0` plus an Exif pointer
    // when `exif` is not empty), the Exif IFD and, on request, an IFD1.
    void ReadExif(std::vector<Tiff::Entry> ifd0, std::vector<Tiff::Entry> exif, bool with_ifd1 = false,
                  bool big_endian = false)
    {
        Tiff tiff(big_endian);
        if (!exif.empty())
            ifd0.push_back(tiff.Long(0x8769, 0));
        const std::uint32_t first = tiff.AddIfd(ifd0);
        if (with_ifd1)
            tiff.Patch32(Tiff::NextField(first, static_cast<int>(ifd0.size())), tiff.AddIfd({tiff.Long(0x011A, 1)}));
        if (!exif.empty())
            tiff.Patch32(Tiff::ValueField(first, static_cast<int>(ifd0.size()) - 1), tiff.AddIfd(exif));
        // The TIFF block is wrapped in an APP1 EXIF segment of a JPEG, then written to disk and
        // read back, so each test starts from a parsed file.
        ReadFile(Jpeg({App1Exif(tiff)}));
    }
    void ReadWithoutExif() { ReadFile(Jpeg({App0Jfif()})); }
    void ReadFile(const Bytes& bytes)
    {
        const std::string path = scratch.file("photo.jpg");
        testsupport::WriteBytes(path, bytes);
        ASSERT_TRUE(doc.read_jpeg(path));
        // A freshly read document must not count as modified; the setter tests rely on this as
        // their baseline.
        ASSERT_FALSE(doc.modified);
    }
    static Tiff::Entry Ascii(std::uint16_t tag, const std::string& text) { return Tiff().Ascii(tag, text); }
    // Type 7 is UNDEFINED: raw bytes whose count equals their length, NULs included, as a
    // UserComment needs.
    static Tiff::Entry Undefined(std::uint16_t tag, const std::string& bytes)
    {
        return Tiff::Entry{tag, 7, static_cast<std::uint32_t>(bytes.size()), ToBytes(bytes)};
    }

    testsupport::ScratchDir scratch;
    Texif_stl doc;
};

}  // namespace

TEST_F(TagFixture, SettersMarkTheDocumentOnlyWhenAValueChanges)
{
    struct Case {
        const char* name;
        std::function<void(Texif_stl&)> set;
        bool changes;
    };
    // Any new value marks the document, including a longer text. Clearing marks it even where no
    // tag exists: this file has no DateTime, yet clearing it counts as a change.
    const Case cases[] = {
        {"same description", [](Texif_stl& d) { d.set_image_description("Rome"); }, false},
        {"other description", [](Texif_stl& d) { d.set_image_description("Roma"); }, true},
        {"longer description", [](Texif_stl& d) { d.set_image_description("Rome!"); }, true},
        {"same artist", [](Texif_stl& d) { d.set_artist("Ann"); }, false},
        {"same comment", [](Texif_stl& d) { d.set_user_comment("note"); }, false},
        {"other comment", [](Texif_stl& d) { d.set_user_comment("notes"); }, true},
        {"same date", [](Texif_stl& d) { d.set_date_time_original(2004, 8, 27, 13, 52, 55); }, false},
        {"other second", [](Texif_stl& d) { d.set_date_time_original(2004, 8, 27, 13, 52, 56); }, true},
        {"clearing an absent tag", [](Texif_stl& d) { d.set_date_time(0, 0, 0, 0, 0, 0); }, true},
        {"clearing the comment", [](Texif_stl& d) { d.set_user_comment(""); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads the file again, so every setter starts from an unmodified document.
        ReadExif({Ascii(0x010E, "Rome"), Ascii(0x013B, "Ann")},
                 {Ascii(0x9003, "2004:08:27 13:52:55"), Undefined(0x9286, kAsciiPrefix + "note")});
        c.set(doc);
        EXPECT_EQ(doc.modified, c.changes);
    }
}

TEST_F(TagFixture, CreatedTagsGoWhereTheStandardPlacesThem)
{
    // IFD0 has a description, the Exif IFD an exposure entry, and an IFD1 exists, so every tag set
    // below is created rather than replaced.
    ReadExif({Ascii(0x010E, "Rome")}, {Ascii(0x829A, "exposure")}, true);
    doc.set_artist("Ann");
    doc.set_user_comment("note");
    doc.set_date_time_digitized(2005, 1, 2, 3, 4, 5);
    doc.set_date_time_original(2005, 1, 2, 3, 4, 5);
    // IFD1 survives the edits. Artist lands in IFD0, while the comment and both dates go only to
    // the Exif IFD.
    ASSERT_EQ(doc.ifds.size(), 2u);
    EXPECT_NE(doc.find_entry_in(doc.ifds[0], 0x013B), nullptr);
    for (std::uint16_t tag : {0x9286, 0x9004, 0x9003})
        EXPECT_EQ(doc.find_entry_in(doc.ifds[0], tag), nullptr) << std::hex << tag;
    EXPECT_NE(doc.find_entry_in(doc.exif_ifd, 0x9004), nullptr);
    const auto* comment = doc.find_entry_in(doc.exif_ifd, 0x9286);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->type, 7);
    EXPECT_EQ(ToText(comment->data), kAsciiPrefix + "note");
    const auto* date = doc.find_entry_in(doc.exif_ifd, 0x9003);
    ASSERT_NE(date, nullptr);
    // Dates are ASCII, type 2, 20 bytes long: 19 characters plus the NUL.
    EXPECT_EQ(date->type, 2);
    EXPECT_EQ(ToText(date->data), std::string("2005:01:02 03:04:05\0", 20));
    EXPECT_EQ(doc.get_artist(), std::string("Ann\0", 4));
}

TEST_F(TagFixture, MissingExifPointerGoesIntoIfd0WithAnExifVersion)
{
    // With no Exif pointer, the setter adds 0x8769 to IFD0 and creates the Exif IFD with version
    // 0x9000 "0210" beside the date. An IFD1, when present, stays, so the IFD count does not
    // change.
    for (bool with_ifd1 : {false, true}) {
        SCOPED_TRACE(with_ifd1 ? "IFD0 and IFD1" : "IFD0 only");
        ReadExif({Ascii(0x010E, "Rome")}, {}, with_ifd1);
        doc.set_date_time_original(2005, 1, 2, 3, 4, 5);
        ASSERT_EQ(doc.ifds.size(), with_ifd1 ? 2u : 1u);
        EXPECT_NE(doc.find_entry_in(doc.ifds[0], 0x8769), nullptr);
        const auto* version = doc.find_entry_in(doc.exif_ifd, 0x9000);
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(ToText(version->data), "0210");
        EXPECT_NE(doc.find_entry_in(doc.exif_ifd, 0x9003), nullptr);
    }
}

// Files written by earlier programs keep these tags in IFD0: they are read
// there, and a write moves them to the Exif IFD.
TEST_F(TagFixture, ExifTagsFoundInIfd0AreReadThereAndMovedByAWrite)
{
    // An old-style layout: UserComment and DateTimeDigitized sit in IFD0 even though an Exif IFD
    // exists.
    ReadExif({Ascii(0x010E, "Rome"), Undefined(0x9286, kAsciiPrefix + "old"), Ascii(0x9004, "2004:08:27 13:52:55")},
             {Ascii(0x829A, "exposure")});
    EXPECT_EQ(doc.get_user_comment(), "old");
    // Setting the value already stored is no change, so the entry stays in IFD0.
    doc.set_user_comment("old");
    EXPECT_FALSE(doc.modified);
    EXPECT_NE(doc.find_entry_in(doc.ifds[0], 0x9286), nullptr);

    doc.set_user_comment("new");
    // Although DateTimeDigitized is set to the value it already holds, afterwards it too is found
    // only in the Exif IFD.
    doc.set_date_time_digitized(2004, 8, 27, 13, 52, 55);
    EXPECT_EQ(doc.find_entry_in(doc.ifds[0], 0x9286), nullptr);
    EXPECT_EQ(doc.find_entry_in(doc.ifds[0], 0x9004), nullptr);
    EXPECT_NE(doc.find_entry_in(doc.exif_ifd, 0x9286), nullptr);
    const auto* digitized = doc.find_entry_in(doc.exif_ifd, 0x9004);
    ASSERT_NE(digitized, nullptr);
    EXPECT_EQ(ToText(digitized->data), std::string("2004:08:27 13:52:55\0", 20));
    EXPECT_EQ(doc.get_user_comment(), "new");
    EXPECT_EQ(doc.find_entry_in(doc.exif_ifd, 0x9000), nullptr);  // the IFD existed: nothing added
}

TEST_F(TagFixture, FirstFieldOfAFileWithoutExifCreatesTheBlock)
{
    // Reads a JPEG whose only segment is a JFIF APP0.
    ReadWithoutExif();
    doc.set_artist("Ann");
    EXPECT_TRUE(doc.modified);
    // The new APP1 lands after JFIF, giving SOI, JFIF, EXIF. IFD0 gets 0x010E and the Exif pointer
    // ahead of Artist, and the Exif IFD holds only the version "0210".
    ASSERT_EQ(doc.markers.size(), 3u);
    EXPECT_EQ(doc.markers[1].code, 0xFFE0);  // JFIF stays first
    EXPECT_EQ(doc.markers[2].code, 0xFFE1);
    EXPECT_TRUE(doc.markers[2].is_exif);
    ASSERT_EQ(doc.ifds.size(), 1u);
    std::vector<std::uint16_t> tags;
    for (const auto& entry : doc.ifds[0].entries)
        tags.push_back(entry.tag);
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{0x010E, 0x8769, 0x013B}));
    ASSERT_EQ(doc.exif_ifd.entries.size(), 1u);
    EXPECT_EQ(doc.exif_ifd.entries[0].tag, 0x9000);
    EXPECT_EQ(ToText(doc.exif_ifd.entries[0].data), "0210");
    // The created block uses little-endian ("II") byte order.
    EXPECT_FALSE(doc.exif_motorola);

    // Clearing an absent field also creates the block, then drops the tag.
    ReadWithoutExif();
    // An empty comment on a file without EXIF still builds the block and marks the document
    // modified, but no 0x9286 entry remains.
    doc.set_user_comment("");
    EXPECT_TRUE(doc.modified);
    ASSERT_EQ(doc.ifds.size(), 1u);
    EXPECT_EQ(doc.find_entry(0x9286), nullptr);
}


// A new EXIF segment goes after a leading JFIF or JFXX segment, which JFIF
// readers need first, and otherwise right after SOI.
TEST_F(TagFixture, NewExifSegmentGoesAfterALeadingJfifSegment)
{
    // JFXX carries an extension code. The AVI1 APP0 is neither JFIF nor JFXX, so it gets no such
    // precedence.
    const Segment jfxx{0xFFE0, ToBytes(std::string("JFXX\0\x10", 6))};
    const Segment avi{0xFFE0, ToBytes(std::string("AVI1\0\0", 6))};
    const Segment comment{0xFFFE, ToBytes("note")};
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        std::size_t exif_position;
    };
    // exif_position counts SOI as 0. The EXIF segment sits at 2 behind a leading JFIF or JFXX and
    // at 1 otherwise, including when JFIF is not the first segment.
    const Case cases[] = {
        {"JFIF first", {App0Jfif(), comment}, 2},
        {"JFXX first", {jfxx, comment}, 2},
        {"another APP0 first", {avi, comment}, 1},
        {"JFIF after a comment", {comment, App0Jfif()}, 1},
        {"no segment", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadFile(Jpeg(c.segments));
        doc.set_image_description("new");
        // The list holds two more entries than the given segments: SOI and the new EXIF segment.
        ASSERT_EQ(doc.markers.size(), c.segments.size() + 2);
        EXPECT_EQ(doc.markers[c.exif_position].code, 0xFFE1);
        EXPECT_TRUE(doc.markers[c.exif_position].is_exif);
        const std::string path = scratch.file("photo.jpg");
        // Writing and re-reading confirms the marker order holds in the file, not only in memory.
        ASSERT_TRUE(doc.write_jpeg(path));
        Texif_stl again;
        ASSERT_TRUE(again.read_jpeg(path));
        EXPECT_EQ(again.get_image_description(), std::string("new\0", 4));
        ASSERT_EQ(again.markers.size(), doc.markers.size());
        for (std::size_t i = 0; i < doc.markers.size(); ++i)
            EXPECT_EQ(again.markers[i].code, doc.markers[i].code) << i;
    }
}

TEST_F(TagFixture, DateSetters)
{
    ReadExif({Ascii(0x0132, "2004:08:27 13:52:55"), Ascii(0x9004, "2004:08:27 13:52:55")},
             {Ascii(0x9003, "2004:08:27 13:52:55")});
    // A year, month and day of zero remove the tag whatever the time, wherever it sits: 0x0132 and
    // 0x9004 in IFD0, 0x9003 in the Exif IFD.
    doc.set_date_time_original(0, 0, 0, 10, 10, 10);
    doc.set_date_time(0, 0, 0, 10, 10, 10);
    doc.set_date_time_digitized(0, 0, 0, 10, 10, 10);
    EXPECT_EQ(doc.find_entry(0x9003), nullptr);
    EXPECT_EQ(doc.find_entry(0x0132), nullptr);
    EXPECT_EQ(doc.find_entry(0x9004), nullptr);

    // Year 0 with a nonzero month is still a date to store, padded to four digits: "0000:01:01
    // 00:00:00" plus the NUL.
    doc.set_date_time_original(0, 1, 1, 0, 0, 0);
    EXPECT_EQ(doc.get_string(0x9003), std::string("0000:01:01 00:00:00\0", 20));
}

TEST_F(TagFixture, DateTimeOriginalIsScannedLikeScanf)
{
    struct Case {
        std::string stored;  // empty: no tag
        bool valid;
        std::array<int, 6> values;
    };
    // The result reports validity, but the fields are filled either way. Scanned fields keep their
    // values and unscanned ones become 0, so "2004:08" gives 2004, 8 and then zeros. Month 13 and
    // hour 24 fail, while 31 February passes. A minus sign and a tab are accepted, and an
    // oversized year is clamped to 2147483647.
    const Case cases[] = {
        {"2004:08:27 13:52:55", true, {2004, 8, 27, 13, 52, 55}},
        {"    :  :     :  :  ", false, {0, 0, 0, 0, 0, 0}},
        {"2004:08", false, {2004, 8, 0, 0, 0, 0}},
        {"2004:13:01 00:00:00", false, {2004, 13, 1, 0, 0, 0}},
        {"2004:02:31 23:59:59", true, {2004, 2, 31, 23, 59, 59}},  // day not checked against month
        {"-12:1:1\t1:2:3", true, {-12, 1, 1, 1, 2, 3}},
        {"2004:08:27 24:00:00", false, {2004, 8, 27, 24, 0, 0}},
        {"99999999999:01:01 00:00:00", true, {2147483647, 1, 1, 0, 0, 0}},
        {"", false, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // An empty case leaves out the Exif IFD and gives IFD0 a description, so the block exists
        // but holds no 0x9003.
        if (c.stored.empty())
            ReadExif({Ascii(0x010E, "no date")}, {});
        else
            ReadExif({}, {Ascii(0x9003, c.stored)});
        // Starting every slot at -1 shows that each output is written, even when the getter
        // returns false.
        std::array<int, 6> values{-1, -1, -1, -1, -1, -1};
        EXPECT_EQ(doc.get_date_time_original(values[0], values[1], values[2], values[3], values[4], values[5]),
                  c.valid);
        EXPECT_EQ(values, c.values);
    }
}

namespace {

// UTF-16 units as bytes in the given order.
std::string Utf16(std::initializer_list<std::uint16_t> units, bool big_endian)
{
    // Each 16-bit unit is split into high and low bytes, high first for big-endian: 0x20AC gives
    // 0x20 0xAC, or 0xAC 0x20 for little-endian.
    std::string bytes;
    for (std::uint16_t unit : units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

}  // namespace

TEST_F(TagFixture, UserCommentByCharacterCode)
{
    struct Case {
        const char* name;
        std::string stored;
        std::string text;
    };
    const std::string unicode("UNICODE\0", 8);
    for (bool big_endian : {false, true}) {
        const bool other = !big_endian;
        // The 8-byte code picks the decoding. JIS and an all-NUL code return the bytes after it
        // unchanged, and data no longer than the code gives "". UNICODE becomes UTF-8: U+00C9
        // gives C3 89, and a byte-order mark U+FEFF sets the order and is dropped. A NUL unit ends
        // the text, a surrogate pair becomes one 4-byte sequence, a lone surrogate becomes '_',
        // and an odd last byte is ignored.
        const Case cases[] = {
            {"ASCII", kAsciiPrefix + "note", "note"},
            {"JIS prefix, bytes unchanged", std::string("JIS\0\0\0\0\0", 8) + "\x1b$B", "\x1b$B"},
            {"undefined prefix", std::string(8, '\0') + "x y", "x y"},
            {"exactly the prefix", kAsciiPrefix, ""},
            {"shorter than a prefix", "ASC", ""},
            {"UNICODE in the block's order", unicode + Utf16({0xC9, 't', 0xE9}, big_endian), "\xC3\x89t\xC3\xA9"},
            // Some writers use little-endian in any block: the order is guessed.
            {"UNICODE in the other order", unicode + Utf16({0xC9, 't', 0xE9}, other), "\xC3\x89t\xC3\xA9"},
            {"UNICODE with its order marked", unicode + Utf16({0xFEFF, 0x65E5, 0x672C}, other), "\xE6\x97\xA5\xE6\x9C\xAC"},
            {"UNICODE ending in NUL", unicode + Utf16({'a', 0}, big_endian), "a"},
            {"UNICODE euro sign", unicode + Utf16({0x20AC}, big_endian), "\xE2\x82\xAC"},
            {"UNICODE surrogate pair", unicode + Utf16({'a', 0xD83D, 0xDE00, 'b'}, big_endian), "a\xF0\x9F\x98\x80" "b"},
            {"UNICODE lone surrogate", unicode + Utf16({0xD83D, 'a'}, big_endian), "_a"},
            {"UNICODE odd last byte dropped", unicode + Utf16({'a'}, big_endian) + "b", "a"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big_endian ? " (MM)" : " (II)"));
            // The comment is stored in IFD0 with the block's byte order, and the getter finds it
            // there.
            ReadExif({Undefined(0x9286, c.stored)}, {}, false, big_endian);
            EXPECT_EQ(doc.get_user_comment(), c.text);
        }
    }
}

// EXIF's ASCII is 7-bit: other text is stored as UTF-16 in the block's order
// and reads back the same after a write.
TEST_F(TagFixture, NonAsciiUserCommentIsWrittenAsUnicode)
{
    const std::string path = scratch.file("photo.jpg");
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "MM" : "II");
        ReadExif({Ascii(0x010E, "x")}, {Undefined(0x9286, kAsciiPrefix + "old")}, false, big_endian);
        // U+00E9 fits in one UTF-16 unit, while the emoji lies beyond 16 bits and is stored as the
        // surrogate pair D83D DE00.
        const std::string text = "caf\xC3\xA9 \xF0\x9F\x98\x80";
        doc.set_user_comment(text);
        EXPECT_EQ(ToText(doc.find_entry_in(doc.exif_ifd, 0x9286)->data),
                  std::string("UNICODE\0", 8) + Utf16({'c', 'a', 'f', 0xE9, ' ', 0xD83D, 0xDE00}, big_endian));
        ASSERT_TRUE(doc.write_jpeg(path));
        Texif_stl again;
        ASSERT_TRUE(again.read_jpeg(path));
        EXPECT_EQ(again.get_user_comment(), text);
        // The same text counts as unchanged even though it is stored as UTF-16. Plain ASCII text
        // goes back to the "ASCII" code.
        again.set_user_comment(text);
        EXPECT_FALSE(again.modified);
        again.set_user_comment("plain");
        EXPECT_EQ(ToText(again.find_entry_in(again.exif_ifd, 0x9286)->data), kAsciiPrefix + "plain");
    }
}

TEST_F(TagFixture, GettersReturnStoredBytesWithTheirZero)
{
    // Trailing spaces and the NUL come back as stored, and an absent UserComment reads as "".
    ReadExif({Ascii(0x010E, "Rome  "), Ascii(0x013B, "Ann")}, {});
    EXPECT_EQ(doc.get_image_description(), std::string("Rome  \0", 7));
    EXPECT_EQ(doc.get_artist(), std::string("Ann\0", 4));
    EXPECT_EQ(doc.get_user_comment(), "");
}
