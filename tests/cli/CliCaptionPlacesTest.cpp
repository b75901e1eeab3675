// The captions of XMP and IPTC through the installed binary: read when EXIF
// has none, listed by show --json, and written or left alone as the options
// say.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>

#include "CliTestSupport.h"
#include "metadata/MetadataTestSupport.h"
#include "support/TestApp.h"

using namespace testsupport;
using clitest::Cli;
using metadatatest::ExiftoolTags;
using metadatatest::MakePhoto;
using metadatatest::Places;

namespace {

// Photos are made and read back through exiftool, so the fixture skips without it and needs the
// sample files.
class CliCaptionPlacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiApp();
        if (!HaveProgram("exiftool"))
            GTEST_SKIP() << "exiftool not found: skipping";
        LUMITAG_REQUIRE_SAMPLES();
    }

    // One photo whose only caption lives in the given places.
    std::string PhotoWithoutExifCaption(Places places)
    {
        // Each Places value gets its own file name in one scratch folder, so the later list call
        // sees every photo made so far.
        const std::string path = scratch.file(std::string(metadatatest::Name(places)) + ".jpg");
        EXPECT_TRUE(MakePhoto(path, places));
        // Empty assignments delete the EXIF description and artist, leaving the captions only in
        // XMP, IPTC or both.
        EXPECT_TRUE(metadatatest::Exiftool({"-IFD0:ImageDescription=", "-IFD0:Artist="}, path));
        return path;
    }

    nlohmann::json ShowJson(const std::string& path)
    {
        const auto result = Cli({"show", "--json", path});
        EXPECT_EQ(result.status, 0) << result.errors;
        // With exceptions off, bad JSON gives a discarded value instead of throwing, so the check
        // below can print the raw output.
        const auto rows = nlohmann::json::parse(result.output, nullptr, false);
        EXPECT_TRUE(rows.is_array() && rows.size() == 1) << result.output;
        // A null row makes the callers' value() and [] lookups yield their defaults or null rather
        // than fail on a missing row.
        return rows.is_array() && !rows.empty() ? rows[0] : nlohmann::json();
    }

    ScratchDir scratch;
};

TEST_F(CliCaptionPlacesTest, ShowsTheCaptionOfXmpThenIptcWithEachPlacesValue)
{
    const struct {
        Places places;
        const char* description;
        const char* artist;
    } cases[] = {
        {Places::XmpOnly, "Old description", "Old Artist"},
        {Places::IptcOnly, "Old caption", "Old By-line"},
        {Places::XmpAndIptc, "Old description", "Old Artist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(metadatatest::Name(c.places));
        // With XmpAndIptc the expected values are the XMP ones, so XMP is read before IPTC when
        // EXIF is empty.
        const nlohmann::json row = ShowJson(PhotoWithoutExifCaption(c.places));
        EXPECT_EQ(row.value("description", ""), c.description);
        EXPECT_EQ(row.value("artist", ""), c.artist);
        EXPECT_TRUE(row["description_exif"].is_null());
        const bool hasXmp = c.places != Places::IptcOnly;
        const bool hasIptc = c.places != Places::XmpOnly;
        EXPECT_EQ(row["description_xmp"], hasXmp ? nlohmann::json("Old description") : nlohmann::json());
        EXPECT_EQ(row["description_iptc"], hasIptc ? nlohmann::json("Old caption") : nlohmann::json());
        EXPECT_EQ(row["artist_iptc"], hasIptc ? nlohmann::json("Old By-line") : nlohmann::json());
    }
    // list reads XMP only where EXIF lacks the caption, and shows the same.
    const auto withExif = scratch.file("exif.jpg");
    ASSERT_TRUE(MakePhoto(withExif, Places::XmpAndIptc));
    // EXIF gets a description but no artist, so one listed row mixes places: the description from
    // EXIF and the artist from XMP.
    ASSERT_TRUE(metadatatest::Exiftool({"-IFD0:ImageDescription=From EXIF", "-IFD0:Artist="}, withExif));
    const auto listed = Cli({"list", "--json", scratch.path()});
    ASSERT_EQ(listed.status, 0) << listed.errors;
    const auto rows = nlohmann::json::parse(listed.output, nullptr, false);
    ASSERT_TRUE(rows.is_array());
    // operator[] on a file that was never listed yields an empty pair, so a missing row shows as a
    // mismatch rather than a crash.
    std::map<std::string, std::pair<std::string, std::string>> shown;
    for (const auto& row : rows)
        shown[row.value("file", "")] = {row.value("description", ""), row.value("artist", "")};
    // Named from the working folder: the folder as given, then the name.
    EXPECT_EQ(shown[scratch.file("exif.jpg")], std::make_pair(std::string("From EXIF"), std::string("Old Artist")));
    EXPECT_EQ(shown[scratch.file(std::string(metadatatest::Name(Places::XmpOnly)) + ".jpg")],
              std::make_pair(std::string("Old description"), std::string("Old Artist")));
    EXPECT_EQ(shown[scratch.file(std::string(metadatatest::Name(Places::IptcOnly)) + ".jpg")],
              std::make_pair(std::string("Old caption"), std::string("Old By-line")));
}

TEST_F(CliCaptionPlacesTest, WritesEveryPlaceUnlessTheOptionIsOff)
{
    const std::string path = PhotoWithoutExifCaption(Places::XmpAndIptc);
    const auto set = [&](const std::string& description) {
        const auto result = Cli({"set", "--description", description, path});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.output, path + ": wrote\n");
    };
    set("On");
    auto tags = ExiftoolTags(path);
    EXPECT_EQ(tags["IFD0:ImageDescription"], "On");
    EXPECT_EQ(tags["XMP-dc:Description"], "On");
    EXPECT_EQ(tags["IPTC:Caption-Abstract"], "On");

    // The option is switched off through a lumitag.ini under a scratch XDG_CONFIG_HOME set for the
    // second write.
    ScratchDir config;
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", config.path());
    std::filesystem::create_directories(config.file("lumitag"));
    std::ofstream(config.file("lumitag/lumitag.ini")) << "[Options]\nwrite_xmp_iptc_captions=0\n";
    set("Off");
    tags = ExiftoolTags(path);
    EXPECT_EQ(tags["IFD0:ImageDescription"], "Off");
    // With the option off only EXIF takes the new text; XMP and IPTC keep "On" from the first
    // write.
    EXPECT_EQ(tags["XMP-dc:Description"], "On");
    EXPECT_EQ(tags["IPTC:Caption-Abstract"], "On");
    // show reports the XMP value as stored, not the EXIF one.
    EXPECT_EQ(ShowJson(path)["description_xmp"], "On");
}

}  // namespace
