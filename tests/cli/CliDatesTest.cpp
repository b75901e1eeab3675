// shift, date-from-name and set --zone through the installed binary, read
// back by exiftool and exiv2: the same EXIF dates as exiftool's own shift,
// XMP and IPTC dates in step, one undo for the whole operation, and bad
// input refused with nothing written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "CliTestSupport.h"
#include "metadata/MetadataTestSupport.h"
#include "support/TestApp.h"

using namespace testsupport;
using clitest::Cli;
using clitest::Snapshot;
using metadatatest::ExiftoolTags;

namespace {

// Needs both exiftool and exiv2 as independent readers. XDG_STATE_HOME points at a scratch folder
// so the undo journal of each test stays in it. state is declared before stateHome, so the folder
// exists before the variable names it.
class CliDatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiApp();
        if (!HaveProgram("exiftool") || !HaveProgram("exiv2"))
            GTEST_SKIP() << "exiftool or exiv2 not found: skipping";
        LUMITAG_REQUIRE_SAMPLES();
    }

    // Copies of the named samples (all of them when none is named) in folder.
    static void CopySamples(const std::string& folder, const std::vector<std::string>& names = {})
    {
        for (const std::string& sample : SampleFiles()) {
            const std::string name = std::filesystem::path(sample).filename().string();
            // An empty names list selects every sample; otherwise only exact file names match.
            if (names.empty() || std::find(names.begin(), names.end(), name) != names.end())
                CopyFile(sample, folder + name);
        }
    }

    static std::string Tag(const std::string& path, const std::string& key)
    {
        const auto tags = ExiftoolTags(path);
        const auto found = tags.find(key);
        // "(none)" keeps a missing tag distinct from a tag whose value is empty.
        return found == tags.end() ? "(none)" : found->second;
    }

    static std::string Exiv2Value(const std::string& path, const std::string& key)
    {
        // -Pv prints only the value, -K selects the one key, and -q keeps warnings out of the
        // output.
        const auto result = RunCommand({"exiv2", "-q", "-Pv", "-K", key, path});
        std::string value = result.output;
        // Trailing newlines and padding spaces are dropped so the value compares equal to the bare
        // text.
        while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        return value;
    }

    ScratchDir state;
    ScopedEnvironment stateHome{"XDG_STATE_HOME", state.path()};
    ScratchDir photos;
};

TEST_F(CliDatesTest, AShiftGivesExiftoolsDatesMovesXmpAndIptcAlongAndOneUndoTakesItBack)
{
    // The peer folder gets the same samples, shifted by exiftool itself, as the reference for the
    // EXIF dates.
    ScratchDir peer;
    CopySamples(photos.path());
    CopySamples(peer.path());
    // An IPTC date and time beside the EXIF ones, in both copies.
    for (const std::string& folder : {photos.path(), peer.path()})
        ASSERT_TRUE(metadatatest::Exiftool({"-IPTC:DateCreated=2008:05:30", "-IPTC:TimeCreated=15:56:01+02:00"},
                                           folder + "Canon_40D.jpg"));
    const auto before = Snapshot(photos.path());

    const auto preview = Cli({"shift", "--by", "+1:00", "--tsv", "."}, photos.path());
    ASSERT_EQ(preview.status, 0) << preview.errors;
    EXPECT_EQ(Snapshot(photos.path()), before) << "a preview writes nothing";
    const auto rows = clitest::TsvBody(preview.output);
    // An unknown name yields five empty columns, so the checks below fail on a mismatch instead of
    // indexing past the end.
    const auto row = [&](const std::string& name) {
        for (const auto& r : rows)
            if (r[0] == name)
                return r;
        return std::vector<std::string>(5);
    };
    // Canon's DateTimeOriginal 15:56:01 plus one hour gives 16:56:01 in the third column, with the
    // row marked "to change".
    EXPECT_EQ(row("Canon_40D.jpg"), (std::vector<std::string>{"Canon_40D.jpg", "2008-05-30 15:56:01",
                                                               "2008-05-30 16:56:01", "", "to change"}));
    EXPECT_EQ(row("PaintTool_sample.jpg")[4], "skipped: no date") << "an undated photo is named";

    const auto applied = Cli({"shift", "--by", "+1:00", "--apply", "."}, photos.path());
    EXPECT_EQ(applied.status, 0) << applied.output << applied.errors;
    // -AllDates+=1:00 moves DateTimeOriginal, CreateDate and ModifyDate by an hour in place; -m
    // lets minor problems pass.
    RunCommand({"exiftool", "-q", "-q", "-m", "-overwrite_original", "-AllDates+=1:00", peer.path()});

    for (const std::string& sample : SampleFiles()) {
        const std::string name = std::filesystem::path(sample).filename().string();
        const auto ours = ExiftoolTags(photos.file(name));
        const auto theirs = ExiftoolTags(peer.file(name));
        // These three keys are the ones AllDates covers, so each must match exiftool's own result
        // or be missing in both.
        for (const char* key : {"ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate", "IFD0:ModifyDate"}) {
            const auto a = ours.find(key);
            const auto b = theirs.find(key);
            EXPECT_EQ(a == ours.end() ? "(none)" : a->second, b == theirs.end() ? "(none)" : b->second)
                << name << " " << key;
        }
    }
    const std::string nikon = photos.file("Nikon_D70.jpg");
    // Nikon's EXIF original is 09:52:01 (the next test subtracts ten minutes to reach 09:42:01),
    // so 10:52:01 shows the XMP dates moved by the hour and kept their -04:00 zone.
    EXPECT_EQ(Tag(nikon, "XMP-exif:DateTimeOriginal"), "2008:03:15 10:52:01-04:00");
    EXPECT_EQ(Tag(nikon, "XMP-xmp:CreateDate"), "2008:03:15 10:52:01-04:00");
    const std::string canon = photos.file("Canon_40D.jpg");
    EXPECT_EQ(Tag(canon, "IPTC:DateCreated"), "2008:05:30");
    // The IPTC time moves with the EXIF one, from 15:56:01 to 16:56:01 on the same day, and keeps
    // its +02:00 zone.
    EXPECT_EQ(Tag(canon, "IPTC:TimeCreated"), "16:56:01+02:00");
    EXPECT_EQ(Tag(canon, "ExifIFD:SubSecTimeOriginal"), "00") << "sub-seconds stay";

    // Run in the photos folder with the scratch journal, one undo must restore every shifted photo
    // exactly as snapshotted.
    const auto undo = Cli({"undo", "--apply"}, photos.path());
    EXPECT_EQ(undo.status, 0) << undo.output << undo.errors;
    EXPECT_EQ(Snapshot(photos.path()), before) << "one undo gives every photo back byte for byte";
}

TEST_F(CliDatesTest, ZonesAreReadBackByExiftoolAndExiv2AndACameraTextLimitsTheShift)
{
    CopySamples(photos.path(), {"Canon_40D.jpg", "Nikon_D70.jpg"});
    const std::string canon = photos.file("Canon_40D.jpg");
    const std::string nikon = photos.file("Nikon_D70.jpg");
    const auto canonBefore = ReadBytes(canon);

    // --camera nikon limits the shift to the Nikon photo: 09:52:01 minus ten minutes gives
    // 09:42:01, and --zone writes -05:30 beside it.
    const auto shifted = Cli({"shift", "--by", "-0:10", "--camera", "nikon", "--zone", "-05:30", "--apply", "."},
                             photos.path());
    EXPECT_EQ(shifted.status, 0) << shifted.output << shifted.errors;
    EXPECT_EQ(ReadBytes(canon), canonBefore) << "another camera is left alone";
    EXPECT_EQ(Tag(nikon, "ExifIFD:DateTimeOriginal"), "2008:03:15 09:42:01");
    for (const char* key : {"ExifIFD:OffsetTimeOriginal", "ExifIFD:OffsetTime"})
        EXPECT_EQ(Tag(nikon, key), "-05:30") << key;
    EXPECT_EQ(Tag(nikon, "XMP-exif:DateTimeOriginal"), "2008:03:15 09:42:01-05:30");
    EXPECT_EQ(Exiv2Value(nikon, "Exif.Photo.OffsetTimeOriginal"), "-05:30");

    // A zone set alone writes all three offset tags and leaves the date itself as it was.
    const auto set = Cli({"set", "--zone", "+02:00", "Canon_40D.jpg"}, photos.path());
    EXPECT_EQ(set.status, 0) << set.output << set.errors;
    for (const char* key : {"ExifIFD:OffsetTimeOriginal", "ExifIFD:OffsetTimeDigitized", "ExifIFD:OffsetTime"})
        EXPECT_EQ(Tag(canon, key), "+02:00") << key;
    EXPECT_EQ(Tag(canon, "ExifIFD:DateTimeOriginal"), "2008:05:30 15:56:01") << "a zone moves no date";
    EXPECT_EQ(Exiv2Value(canon, "Exif.Photo.OffsetTimeDigitized"), "+02:00");

    const auto show = Cli({"show", "--json", "Canon_40D.jpg", "Nikon_D70.jpg"}, photos.path());
    const auto json = nlohmann::json::parse(show.output, nullptr, false);
    ASSERT_TRUE(json.is_array() && json.size() == 2) << show.output;
    // The JSON rows follow the order of the arguments, Canon first and Nikon second.
    EXPECT_EQ(json[0]["zone"], "+02:00");
    EXPECT_EQ(json[1]["zone"], "-05:30");
}

TEST_F(CliDatesTest, DatesFromFileNamesGoToPhotosWithoutOneAndToAllWhenForced)
{
    // The undated sample is copied under each name, so any date found afterwards comes from the
    // name alone.
    const std::string undated = SamplesDir() + "/PaintTool_sample.jpg";
    const struct {
        const char* name;
        const char* date;  // as exiftool reads DateTimeOriginal
    } names[] = {
        {"IMG_20190704_153012.jpg", "2019:07:04 15:30:12"},
        {"PXL_20230101_120000123.jpg", "2023:01:01 12:00:00"},
        {"IMG-20190704-WA0001.jpg", "2019:07:04 00:00:00"},
        {"Screenshot_2019-07-04-15-30-12.jpg", "2019:07:04 15:30:12"},
        {"2019-07-04 15.30.12.jpg", "2019:07:04 15:30:12"},
        {"20190704_153012.jpg", "2019:07:04 15:30:12"},
        {"2008-03-15.01.Beach party.jpg", "2008:03:15 00:00:00"},
    };
    // The names cover several phone and camera patterns; a name with only a date gives midnight,
    // as in "IMG-20190704-WA0001" reading 2019:07:04 00:00:00.
    for (const auto& n : names)
        CopyFile(undated, photos.file(n.name));
    // A dated photo whose name says otherwise.
    const std::string dated = photos.file("IMG_20200101_000000.jpg");
    CopyFile(SamplesDir() + "/Canon_40D.jpg", dated);

    // Without --force a photo that already has an EXIF date keeps it and is reported as skipped in
    // its TSV row.
    const auto applied = Cli({"date-from-name", "--apply", "--tsv", "."}, photos.path());
    EXPECT_EQ(applied.status, 0) << applied.output << applied.errors;
    for (const auto& n : names)
        EXPECT_EQ(Tag(photos.file(n.name), "ExifIFD:DateTimeOriginal"), n.date) << n.name;
    EXPECT_EQ(Tag(dated, "ExifIFD:DateTimeOriginal"), "2008:05:30 15:56:01");
    EXPECT_NE(applied.output.find("IMG_20200101_000000.jpg\t2008-05-30 15:56:01\t\t\tskipped: has an EXIF date"),
              std::string::npos)
        << applied.output;

    // --force replaces the existing date with the one in the name, and ModifyDate is set to the
    // same value.
    const auto forced = Cli({"date-from-name", "--force", "--apply", "IMG_20200101_000000.jpg"}, photos.path());
    EXPECT_EQ(forced.status, 0) << forced.output << forced.errors;
    EXPECT_EQ(Tag(dated, "ExifIFD:DateTimeOriginal"), "2020:01:01 00:00:00");
    EXPECT_EQ(Tag(dated, "IFD0:ModifyDate"), "2020:01:01 00:00:00");
}

TEST_F(CliDatesTest, BadInputIsRefusedWithAMessageAndNothingIsWritten)
{
    CopySamples(photos.path(), {"Canon_40D.jpg", "PaintTool_sample.jpg"});
    // A name with no date in it makes date-from-name refuse the whole folder.
    CopyFile(SamplesDir() + "/PaintTool_sample.jpg", photos.file("IMG_1234.jpg"));
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"shift", "--by", "1", "--apply", "."}, "'1' is no offset"},
        {{"shift", "--by", "+1:60", "--apply", "."}, "'+1:60' is no offset"},
        {{"shift", "--by", "an hour", "--apply", "."}, "'an hour' is no offset"},
        {{"shift", "--apply", "."}, "an offset is needed (--by)"},
        {{"shift", "--by", "+1:00", "--zone", "+14:30", "--apply", "."}, "'+14:30' is no time zone"},
        {{"set", "--zone", "-15:00", "Canon_40D.jpg"}, "'-15:00' is no time zone"},
        {{"set", "--zone", "2:00", "Canon_40D.jpg"}, "'2:00' is no time zone"},
        {{"shift", "--by", "-800000 0:00", "--apply", "Canon_40D.jpg"},
         "shifting 'Canon_40D.jpg' by the offset would leave years 1 to 9999"},
        {{"shift", "--by", "+3000000 0:00", "--apply", "Canon_40D.jpg"}, "would leave years 1 to 9999"},
        {{"date-from-name", "--apply", "."}, "'IMG_1234.jpg' holds no date in its name"},
        {{"shift", "--by", "+1:00", "--apply", "Canon_40D.jpg", "./Canon_40D.jpg"}, "Canon_40D.jpg' is given twice"},
        {{"shift", "--by", "+1:00", "--apply", ".", "Canon_40D.jpg"}, "Canon_40D.jpg' is given twice"},
        {{"shift", "--by", "+1:00", "--apply", "missing.jpg"}, "'missing.jpg' does not exist"},
    };
    // One snapshot serves every case, because no case may write anything.
    const auto before = Snapshot(photos.path());
    for (const auto& c : cases) {
        const auto result = Cli(c.arguments, photos.path());
        // Every case has at least three arguments, so printing the first three is in range.
        EXPECT_EQ(result.status, 2) << c.arguments[0] << " " << c.arguments[1] << " " << c.arguments[2];
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_EQ(Snapshot(photos.path()), before) << result.errors;
    }
}

// Photos are written on several threads: a photo whose record the journal
// cannot take says why on its own row, in the photos' order, and stays as
// it was (a file-size limit stops the journal first).
TEST_F(CliDatesTest, APhotoTheJournalCannotRecordSaysWhyOnItsRowAndIsLeftAlone)
{
    CopySamples(photos.path(), {"Canon_40D.jpg", "Nikon_D70.jpg"});
    const auto before = Snapshot(photos.path());
    // Short names: the limit holds for the output too.
    const auto result = RunCommand({"sh", "-c", "cd \"$0\" && ulimit -f 1 && exec \"$@\"", photos.path(),
                                    clitest::CliPath(), "shift", "--by", "+1:00", "--apply", "."});
    // Status 1 means the command ran to the end with photos that failed, unlike the status 2
    // refusals.
    EXPECT_EQ(result.status, 1) << result.errors;
    const std::string reason =
        "failed: the undo journal could not record it (the journal file cannot be written: File too large)";
    // The search for each name starts after the previous row, so Nikon's row must follow Canon's.
    std::size_t at = 0;
    for (const char* name : {"Canon_40D.jpg", "Nikon_D70.jpg"}) {
        const std::size_t row = result.output.find(name, at);
        ASSERT_NE(row, std::string::npos) << name << " in order\n" << result.output;
        const std::size_t end = result.output.find('\n', row);
        EXPECT_NE(result.output.substr(row, end - row).find(reason), std::string::npos) << result.output;
        at = end;
    }
    // Neither photo changed, since the journal refused each record before its write.
    EXPECT_EQ(Snapshot(photos.path()), before);
}

}  // namespace
