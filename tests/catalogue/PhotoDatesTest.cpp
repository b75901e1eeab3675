// Offsets, time zones and dates in file names as text, the calendar
// arithmetic of a shift, and a camera pair planned and applied on copies of
// two camera samples.
#include <gtest/gtest.h>

#include "catalogue/DateChange.h"
#include "catalogue/PhotoDates.h"
#include "exif/Exif_stl.h"
#include "support/TestSupport.h"

using namespace lumitag;

namespace {

// Builds a DateTimeParts in field order, year through milliseconds, so that table rows which need
// only a date can leave the time of day at zero.
DateTimeParts At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    return {year, month, day, hour, minute, second, ms};
}

TEST(PhotoDatesTest, OffsetsAndZonesAreReadOnlyInTheirForms)
{
    // Each row pairs a text with the seconds it must parse to, or with nullopt when the text must
    // be refused. For example, "-2 0:30" is -(2 × 86400 + 1800) = -174600. Minutes and seconds
    // must be two digits below 60, and "+36:00" is accepted while "+100:00" is refused. Trailing
    // blanks, a doubled sign, a non-numeric day part and an oversized day count are all refused.
    const struct {
        const char* text;
        std::optional<long long> seconds;
    } offsets[] = {
        {"+1:00", 3600},
        {"1:00", 3600},
        {"-1:00", -3600},
        {"-2 0:30", -(2 * 86400 + 1800)},
        {"+0:00:30", 30},
        {"+36:00", 36 * 3600},
        {"+10 12:34:56", 10 * 86400 + 12 * 3600 + 34 * 60 + 56},
        {"", std::nullopt},
        {"1", std::nullopt},
        {"+1:0", std::nullopt},
        {"+1:60", std::nullopt},
        {"+1:00:60", std::nullopt},
        {"+1:00:", std::nullopt},
        {"+1:00 ", std::nullopt},
        {"++1:00", std::nullopt},
        {"+x 1:00", std::nullopt},
        {"+100:00", std::nullopt},
        {"one hour", std::nullopt},
        {"+99999999 0:00", std::nullopt},
    };
    // For each accepted text, printing its seconds with DateOffsetText and parsing the print must
    // give the same seconds back, so the printed form must itself be one the parser accepts.
    for (const auto& c : offsets) {
        EXPECT_EQ(ParseDateOffset(c.text), c.seconds) << "'" << c.text << "'";
        if (c.seconds) {
            EXPECT_EQ(ParseDateOffset(DateOffsetText(*c.seconds)), c.seconds) << DateOffsetText(*c.seconds);
        }
    }
    // The printed form carries a seconds field, so the -174600 seconds of "-2 0:30" come back as
    // "-2 0:30:00" and not as the text they were parsed from.
    EXPECT_EQ(DateOffsetText(-(2 * 86400 + 1800)), "-2 0:30:00");

    // Zone offsets are stricter than shifts: a sign and two-digit hours are required, and the
    // range stops at ±14:00, so "+14:01" and "-15:00" give nullopt. The value is in minutes; for
    // example, "-05:30" is -330.
    const struct {
        const char* text;
        std::optional<int> minutes;
    } zones[] = {
        {"+02:00", 120}, {"-05:30", -330}, {"+00:00", 0}, {"+14:00", 840}, {"-14:00", -840},
        {"+14:01", std::nullopt}, {"-15:00", std::nullopt}, {"02:00", std::nullopt}, {"+2:00", std::nullopt},
        {"+02:60", std::nullopt}, {"+0200", std::nullopt}, {"Z", std::nullopt}, {"", std::nullopt},
    };
    // Each accepted zone must print back as exactly its own text, which is why every accepted row
    // is written in the signed two-digit form.
    for (const auto& c : zones) {
        EXPECT_EQ(ParseZoneOffset(c.text), c.minutes) << "'" << c.text << "'";
        if (c.minutes) {
            EXPECT_EQ(ZoneOffsetText(*c.minutes), c.text);
        }
    }
}

TEST(PhotoDatesTest, AShiftCrossesDaysMonthsAndLeapYearsAndStaysInTheCalendar)
{
    // Each case moves a date by a number of seconds. For example, 2019-12-31 23:30:00.250 plus
    // 3600 becomes 2020-01-01 00:30:00.250 with the milliseconds kept, and 1 March minus an hour
    // lands on 29 February in 2020 but on 28 February in 2019. A result before year 1 or after
    // 9999, or a start that is no real date (30 February), gives nullopt.
    const struct {
        DateTimeParts from;
        long long seconds;
        std::optional<DateTimeParts> to;
    } cases[] = {
        {At(2019, 12, 31, 23, 30, 0, 250), 3600, At(2020, 1, 1, 0, 30, 0, 250)},
        {At(2020, 3, 1, 0, 10), -3600, At(2020, 2, 29, 23, 10)},
        {At(2019, 3, 1, 0, 10), -3600, At(2019, 2, 28, 23, 10)},
        {At(1899, 12, 30, 1, 0), -2 * 3600, At(1899, 12, 29, 23, 0)},
        {At(2008, 5, 30, 15, 56, 1), -(2 * 86400 + 1800), At(2008, 5, 28, 15, 26, 1)},
        {At(1, 1, 1, 0, 0, 0), -1, std::nullopt},
        {At(9999, 12, 31, 23, 59, 59), 1, std::nullopt},
        {At(2019, 2, 30), 1, std::nullopt},
    };
    // SecondsBetween is checked as the inverse of the shift, from the start to the expected
    // result, so the two functions must agree across year ends, leap days and the 1899 case.
    for (const auto& c : cases) {
        EXPECT_EQ(ShiftDateTime(c.from, c.seconds), c.to) << c.from.year << "-" << c.from.month << "-" << c.from.day;
        if (c.to) {
            EXPECT_EQ(SecondsBetween(c.from, *c.to), c.seconds);
        }
    }
}

TEST(PhotoDatesTest, FileNamesGiveTheirDateOrNone)
{
    // Only the file's own name counts, not its folder: "/photos/2001-01-01/20190704_153012.jpeg"
    // gives 2019-07-04. A nine-digit time part carries milliseconds, as in "120000123" →
    // 12:00:00.123. Digits that form no valid date, or run longer than a date, give nullopt rather
    // than a partial match.
    const struct {
        const char* name;
        std::optional<DateTimeParts> date;
    } cases[] = {
        {"IMG_20190704_153012.jpg", At(2019, 7, 4, 15, 30, 12)},
        {"PXL_20230101_120000123.jpg", At(2023, 1, 1, 12, 0, 0, 123)},
        {"PXL_20230101_120000123.PORTRAIT.jpg", At(2023, 1, 1, 12, 0, 0, 123)},
        {"IMG-20190704-WA0001.jpg", At(2019, 7, 4)},
        {"Screenshot_2019-07-04-15-30-12.jpg", At(2019, 7, 4, 15, 30, 12)},
        {"Screenshot_20190704-153012_Chrome.jpg", At(2019, 7, 4, 15, 30, 12)},
        {"2019-07-04 15.30.12.jpg", At(2019, 7, 4, 15, 30, 12)},
        {"20190704_153012.jpg", At(2019, 7, 4, 15, 30, 12)},
        {"VID_20190704153012.jpg", At(2019, 7, 4, 15, 30, 12)},
        {"/photos/2001-01-01/20190704_153012.jpeg", At(2019, 7, 4, 15, 30, 12)},
        // The default rename pattern %Y-%M2-%D2.%ND2.%I: a date alone.
        {"2008-03-15.01.Beach party.jpg", At(2008, 3, 15)},
        {"2008-03-15.12.30.jpg", At(2008, 3, 15)},
        {"2008-03-15.01..jpg", At(2008, 3, 15)},
        {"IMG_1234.jpg", std::nullopt},
        {"DSC01234.JPG", std::nullopt},
        {"P1010001.jpg", std::nullopt},
        {"IMG_20191304_153012.jpg", std::nullopt},  // month 13
        {"IMG_20190230.jpg", std::nullopt},         // 30 February
        {"IMG_20190704_253012.jpg", std::nullopt},  // hour 25
        {"120190704_153012.jpg", std::nullopt},     // more digits than a date
        {"Holiday in Rome.jpg", std::nullopt},
        {"2019-07-04", At(2019, 7, 4)},             // no extension
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateFromFileName(c.name), c.date) << c.name;
}

// Two cameras, one an hour and five minutes behind: a pair of photos of the
// same moment puts it in step, and only its photos move.
TEST(PhotoDatesTest, ACameraPairShiftsOnlyTheSecondCamera)
{
    // The samples are copied into a scratch folder, so every write below falls on the copies and
    // not on the samples themselves.
    LUMITAG_REQUIRE_SAMPLES();
    testsupport::ScratchDir scratch;
    std::vector<std::string> paths;
    for (const char* name : {"Canon_40D.jpg", "Nikon_D70.jpg"}) {
        paths.push_back(scratch.file(name));
        testsupport::CopyFile(testsupport::SamplesDir() + "/" + name, paths.back());
    }
    // The Canon copy's bytes are kept before any change, so that the end of the test can show its
    // file was left byte for byte as it was.
    const auto canonBefore = testsupport::ReadBytes(paths[0]);
    Texif_stl exif;
    // The default request is used only for the rows' current dates and cameras. The rows come in
    // the order of paths, which is why rows[0] is taken as the Canon and rows[1] as the Nikon.
    const DateChangePlan read = PlanDateChange(paths, {}, exif);
    ASSERT_TRUE(read.error.empty()) << read.error;
    const DateChangeRow& canon = read.rows[0];
    const DateChangeRow& nikon = read.rows[1];
    // The pairing relies on the two samples coming from different cameras; with one camera, the
    // shift would apply to both files.
    ASSERT_FALSE(canon.camera == nikon.camera);
    EXPECT_EQ(nikon.camera.Text(), "NIKON D70");

    DateChangeRequest pair;
    // PairOffset gives the shift that takes the Nikon's date onto the Canon's, as the newDate
    // check below confirms. Restricting the request to the Nikon's camera makes the Canon row skip
    // with OtherCamera.
    pair.shift = PairOffset(canon.oldDate, nikon.oldDate);
    pair.camera = nikon.camera;
    ASSERT_TRUE(pair.shift);
    const DateChangePlan plan = PlanDateChange(paths, pair, exif);
    ASSERT_TRUE(plan.error.empty()) << plan.error;
    EXPECT_EQ(plan.rows[0].skip, DateChangeSkip::OtherCamera);
    EXPECT_EQ(plan.rows[1].newDate, canon.oldDate);
    // Every row is applied, the skipped Canon row included, so the byte comparison afterwards
    // shows that a skipped row leaves its file untouched.
    for (const DateChangeRow& row : plan.rows)
        ApplyDateChange(row, true, exif, nullptr, nullptr);

    EXPECT_EQ(testsupport::ReadBytes(paths[0]), canonBefore);
    // The Nikon copy is read back from disk, so the check sees the written file and not the plan.
    ASSERT_TRUE(exif.read_jpeg(paths[1]));
    EXPECT_EQ(ReadExifDates(exif).original, canon.oldDate);
}

}  // namespace
