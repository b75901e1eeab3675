// Round trip of the real camera files: read, change the four fields, write a
// copy, and let two independent readers judge the copy.
#include "ExifFixtures.h"
#include "PeerCheck.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace exiftest;
using testsupport::ReadBytes;
using testsupport::RunCommand;

namespace {

// The description is UTF-8 text beyond 7-bit ASCII, so the round trip checks that its bytes pass
// through unchanged. The engine's getter must return them plus one NUL, and both peers must report
// exactly these bytes.
const std::string new_description = "\xC3\x89t\xC3\xA9 \xC3\xA0 No\xC3\xABl";  // Été à Noël
const std::string new_comment = "Round trip comment";
const std::string new_artist = "Round Trip Artist";

using peers::ExiftoolTags;
using peers::Tag;

// A complaint with its numbers masked: the same complaint about a maker-note
// directory may name another entry count once the block has moved.
std::string Shape(const std::string& complaint)
{
    // Compiled once for all calls. Every run of digits becomes a single '#', so "Entry 12 of 40"
    // and "Entry 9 of 38" both give "Entry # of #" and count as the same complaint.
    static const std::regex digits("[0-9]+");
    return std::regex_replace(complaint, digits, "#");
}

// Keeps only the Warning and Error tags from groups whose name starts with "ExifTool", each as
// "Name: value". The multiset keeps repeats, so two equal warnings count twice.
std::multiset<std::string> Warnings(const std::vector<Tag>& tags)
{
    std::multiset<std::string> warnings;
    for (const Tag& tag : tags)
        if (tag.group.rfind("ExifTool", 0) == 0 && (tag.name == "Warning" || tag.name == "Error"))
            warnings.insert(tag.name + ": " + tag.value);
    return warnings;
}

// Runs exiv2 -pa and treats each line it prints on standard error as one complaint. An exit status
// other than 0 or 253 is added as one more complaint, so a failing run is never silent. The
// listing reaches the caller only when a pointer is given.
std::set<std::string> Exiv2Complaints(const std::string& path, std::string* listing)
{
    const auto result = RunCommand({"exiv2", "-pa", path});
    if (listing)
        *listing = result.output;
    std::set<std::string> complaints;
    std::istringstream lines(result.errors);
    for (std::string text; std::getline(lines, text);)
        complaints.insert(text);
    if (result.status != 0 && result.status != 253)
        complaints.insert("exit status " + std::to_string(result.status));
    return complaints;
}

}  // namespace

TEST(CameraSamples, RoundTripKeepsImageAndTagsAndPeersAgree)
{
    LUMITAG_REQUIRE_SAMPLES();
    ASSERT_TRUE(testsupport::HaveProgram("exiftool") && testsupport::HaveProgram("exiv2"))
        << "exiftool and exiv2 are needed (scripts/install-deps.sh installs them)";
    testsupport::ScratchDir scratch;
    // Collects complaints that differ from the original's only in their numbers; they are printed
    // at the end instead of failing the test.
    std::ostringstream measured_limits;
    int checked = 0;
    for (const std::string& original : testsupport::SampleFiles()) {
        const std::string name = original.substr(original.rfind('/') + 1);
        // corrupted.jpg is covered by its own test below.
        if (name == "corrupted.jpg")
            continue;
        SCOPED_TRACE(name);
        const std::string copy = scratch.file(name);
        const std::string second = scratch.file("again-" + name);
        testsupport::CopyFile(original, copy);

        Texif_stl doc;
        ASSERT_TRUE(doc.read_jpeg(original));
        // Saved before any edit. Together with reread.sos_position below, it locates the image
        // data in the original and in the copy, which can start at different offsets once the EXIF
        // block changes size.
        const std::int32_t original_sos = doc.sos_position;
        doc.set_image_description(new_description);
        doc.set_user_comment(new_comment);
        doc.set_artist(new_artist);
        doc.set_date_time_original(2021, 7, 14, 10, 20, 30);
        doc.set_date_time(2021, 7, 14, 10, 20, 30);
        doc.set_date_time_digitized(2021, 7, 14, 10, 20, 30);
        ASSERT_TRUE(doc.write_jpeg(copy));

        // (a) the image data is copied unchanged
        const Bytes before = ReadBytes(original);
        const Bytes after = ReadBytes(copy);
        Texif_stl reread;
        ASSERT_TRUE(reread.read_jpeg(copy));
        // The tails from the start of scan to the end must be equally long, then equal byte for
        // byte. For example, an original of 50,000 bytes with scan data at 3,000 and a copy whose
        // scan data starts at 3,400 needs a copy of 50,400 bytes.
        ASSERT_EQ(after.size() - reread.sos_position, before.size() - original_sos);
        EXPECT_TRUE(std::equal(before.begin() + original_sos, before.end(), after.begin() + reread.sos_position));
        // The description getter gives the stored bytes with their terminating NUL, while the
        // comment getter gives decoded text without one.
        EXPECT_EQ(reread.get_image_description(), new_description + '\0');
        EXPECT_EQ(reread.get_user_comment(), new_comment);

        // (b) the peers read the copy without new complaints and see the new values
        const std::set<std::string> exiv2_exact = Exiv2Complaints(original, nullptr);
        // Shapes of what exiv2 already says about the original, so complaints that merely renumber
        // an entry are not blamed on the write.
        std::set<std::string> exiv2_before;
        for (const std::string& complaint : exiv2_exact)
            exiv2_before.insert(Shape(complaint));
        // Each complaint about the copy has one of three outcomes. The original's exact text
        // passes silently, the same shape with other numbers is logged in measured_limits, and a
        // shape the original never had fails the test.
        for (const std::string& complaint : Exiv2Complaints(copy, nullptr)) {
            if (exiv2_before.count(Shape(complaint)) && !exiv2_exact.count(complaint))
                measured_limits << name << ": exiv2 now says " << complaint << "\n";
            if (!exiv2_before.count(Shape(complaint)))
                ADD_FAILURE() << "exiv2 complains about the copy only: " << complaint;
        }
        const auto exiv2 = peers::Exiv2Values(copy);
        for (const auto& [key, value] : std::map<std::string, std::string>{
                 {"Exif.Image.Artist", new_artist},
                 {"Exif.Image.ImageDescription", new_description},
                 {"Exif.Photo.UserComment", new_comment},
                 {"Exif.Photo.DateTimeOriginal", "2021:07:14 10:20:30"},
                 {"Exif.Photo.DateTimeDigitized", "2021:07:14 10:20:30"}}) {
            auto found = exiv2.find(key);
            // Only requires the new value to appear inside what exiv2 prints for the key; a key
            // that is missing fails as well.
            EXPECT_TRUE(found != exiv2.end() && found->second.find(value) != std::string::npos)
                << "exiv2 does not read " << key;
        }
        for (const std::string& warning : peers::NewWarnings(original, copy))
            ADD_FAILURE() << "new exiftool -validate warning: " << warning;

        const std::vector<Tag> old_tags = ExiftoolTags(original);
        const std::vector<Tag> new_tags = ExiftoolTags(copy);
        const auto old_exact = Warnings(old_tags);
        // Applies the same three-way rule as for exiv2 to exiftool's Warning and Error tags.
        std::set<std::string> old_warnings;
        for (const std::string& warning : old_exact)
            old_warnings.insert(Shape(warning));
        for (const std::string& warning : Warnings(new_tags))
            if (old_warnings.count(Shape(warning)) && !old_exact.count(warning))
                measured_limits << name << ": exiftool now says " << warning << "\n";
            else if (!old_warnings.count(Shape(warning)))
                ADD_FAILURE() << "exiftool complains about the copy only: " << warning;
        // Keyed by "group name". value_of gives the first value for a key, or "(missing)", so an
        // absent tag fails with a readable message.
        std::multimap<std::string, std::string> new_values;
        for (const Tag& tag : new_tags)
            new_values.emplace(tag.group + " " + tag.name, tag.value);
        auto value_of = [&](const std::string& key) {
            auto found = new_values.find(key);
            return found == new_values.end() ? std::string("(missing)") : found->second;
        };
        // exiftool's values are compared exactly, without the NUL that the engine's own getter
        // returns.
        EXPECT_EQ(value_of("EXIF:IFD0 ImageDescription"), new_description);
        EXPECT_EQ(value_of("EXIF:IFD0 Artist"), new_artist);
        EXPECT_EQ(value_of("EXIF:ExifIFD DateTimeOriginal"), "2021:07:14 10:20:30");
        EXPECT_EQ(value_of("EXIF:ExifIFD UserComment"), new_comment);

        // (c) every other EXIF and maker-note tag keeps its value
        for (const std::string& change : peers::ChangedValues(old_tags, new_tags))
            ADD_FAILURE() << "changed: " << change;

        // (d) an unchanged rewrite of the copy gives the same bytes
        Texif_stl again;
        ASSERT_TRUE(again.read_jpeg(copy));
        // A freshly read copy must count as unmodified, and writing it must reproduce the copy's
        // bytes exactly.
        EXPECT_FALSE(again.modified);
        ASSERT_TRUE(again.write_jpeg(second));
        EXPECT_EQ(ReadBytes(second), after);

        // (e) a further edit of the same size does not grow the file
        Texif_stl edited_again;
        ASSERT_TRUE(edited_again.read_jpeg(copy));
        // "Round Trip ARTIST" has the same 17 characters as new_artist, so storing it must keep
        // the file size.
        edited_again.set_artist("Round Trip ARTIST");
        ASSERT_TRUE(edited_again.write_jpeg(second));
        EXPECT_EQ(ReadBytes(second).size(), after.size());
        ++checked;
    }
    // Fails when every sample was skipped or none exist, instead of passing on an empty loop.
    EXPECT_GT(checked, 0);
    if (!measured_limits.str().empty())
        std::cout << "Complaints that name other numbers in the copy:\n" << measured_limits.str();
}

// The damage of corrupted.jpg lies in its entropy-coded data, which the
// engine never decodes: the EXIF block is read and the damaged image data is
// carried over unchanged.
TEST(CameraSamples, CorruptedFileGivesDefinedResult)
{
    LUMITAG_REQUIRE_SAMPLES();
    const std::string path = testsupport::SamplesDir() + "corrupted.jpg";
    // The test skips rather than fails when the samples lack this file.
    if (!testsupport::FileExists(path))
        GTEST_SKIP() << "corrupted.jpg not among the samples";
    testsupport::ScratchDir scratch;
    Texif_stl doc;
    TraceRecorder trace;
    doc.tracer = &trace;
    ASSERT_TRUE(doc.read_jpeg(path));
    // Index 0 is the SOI entry, so the EXIF segment must be the file's first segment.
    EXPECT_TRUE(doc.markers[1].is_exif);
    const std::string copy = scratch.file("copy.jpg");
    doc.set_artist("Someone");
    ASSERT_TRUE(doc.write_jpeg(copy));
    const Bytes before = ReadBytes(path);
    const Bytes after = ReadBytes(copy);
    Texif_stl reread;
    ASSERT_TRUE(reread.read_jpeg(copy));
    // Stored with its terminating NUL: seven letters plus one byte.
    EXPECT_EQ(reread.get_artist(), std::string("Someone\0", 8));
    // Same tail comparison as in the round trip: the damaged scan data must come through byte for
    // byte.
    ASSERT_EQ(after.size() - reread.sos_position, before.size() - doc.sos_position);
    EXPECT_TRUE(std::equal(before.begin() + doc.sos_position, before.end(), after.begin() + reread.sos_position));
}
