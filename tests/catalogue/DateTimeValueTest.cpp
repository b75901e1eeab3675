/*
 * Checks the conversions between calendar parts and a day-count value in which day 0 is 30
 * December 1899 and the fraction is the time of day. For negative days the fraction still counts
 * forward from midnight. Known dates are encoded and decoded both ways, invalid parts are refused,
 * and sampled days are compared with QDate. Decoding is checked for millisecond rounding and for
 * out-of-range input. Further cases cover the weekday number, the order key that puts values in
 * real-time order, cutting to even seconds, and the conversions to and from file times, which run
 * in Paris local time.
 */
#include "catalogue/DateTimeValue.h"

#include "CatalogueTestSupport.h"
#include "support/TestSupport.h"

#include <QDate>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>

using namespace lumitag;
using catalogue_test::ScopedTimeZone;

namespace {

// One millisecond as a fraction of a day, since a day has 86,400,000 of them; used both as an
// expected offset and as a tolerance.
constexpr double kOneMs = 1.0 / 86'400'000;

struct EncodedCase {
    DateTimeParts parts;
    double value;
};

TEST(DateTimeValue, EncodesAndDecodesKnownDates)
{
    // Besides day 0, the table covers 1600-02-29, valid because 1600 is divisible by 400, and both
    // ends of the calendar: 0001-01-01 and the last millisecond of 9999-12-31. 29 December 06:00
    // is day -1 plus a quarter, written as -1.25.
    const EncodedCase cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1899, 12, 30, 12, 0, 0, 0}, 0.5},
        {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
        {{2000, 1, 1, 0, 0, 0, 0}, 36526.0},
        {{2004, 2, 29, 10, 0, 0, 0}, 38046.0 + 10.0 / 24},
        {{2004, 7, 14, 18, 0, 0, 0}, 38182.75},
        {{1600, 2, 29, 0, 0, 0, 0}, -109512.0},
        // Before 1899 the fraction still counts forward from midnight.
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
        {{1899, 12, 28, 18, 0, 0, 0}, -2.75},
        {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
        {{9999, 12, 31, 23, 59, 59, 999}, 2958466.0 - kOneMs},
        {{2004, 7, 14, 10, 30, 15, 250}, 38182.0 + (10 * 3600 + 30 * 60 + 15.25) / 86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parts.year << "-" << c.parts.month << "-" << c.parts.day << " "
                                        << c.parts.hour << ":" << c.parts.minute << ":" << c.parts.second);
        // Encoding only has to land within a tenth of a millisecond, but decoding the exact
        // expected value must give the parts back exactly.
        const auto value = EncodeDateTime(c.parts);
        ASSERT_TRUE(value);
        EXPECT_NEAR(*value, c.value, kOneMs / 10);
        const auto parts = DecodeDateTime(c.value);
        ASSERT_TRUE(parts);
        EXPECT_EQ(*parts, c.parts);
    }
}

TEST(DateTimeValue, RejectsInvalidDatesAndTimes)
{
    const DateTimeParts cases[] = {
        {2004, 2, 30, 10, 0, 0, 0},   // 30 February
        {2003, 2, 29, 0, 0, 0, 0},    // not a leap year
        {1900, 2, 29, 0, 0, 0, 0},    // century, not a leap year
        {2004, 4, 31, 0, 0, 0, 0},    // day 31 of a 30-day month
        {0, 1, 1, 0, 0, 0, 0},        // year 0
        {10000, 1, 1, 0, 0, 0, 0},
        {2004, 0, 1, 0, 0, 0, 0},
        {2004, 13, 1, 0, 0, 0, 0},
        {2004, 7, 0, 0, 0, 0, 0},
        {2004, 7, 14, 24, 0, 0, 0},
        {2004, 7, 14, 10, 60, 0, 0},
        {2004, 7, 14, 10, 0, 60, 0},
        {2004, 7, 14, 10, 0, 0, 1000},
        {2004, 7, 14, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":"
                                        << c.minute << ":" << c.second << "." << c.millisecond);
        EXPECT_FALSE(EncodeDateTime(c));
    }
    // EncodeDate, the date-only entry point, is checked with one impossible leap day and one real
    // one.
    EXPECT_FALSE(EncodeDate(2004, 2, 30));
    EXPECT_TRUE(EncodeDate(2004, 2, 29));
}

TEST(DateTimeValue, CalendarAgreesWithQDate)
{
    const QDate origin(1899, 12, 30);
    // Steps from 0001-01-01 (day -693593) to 9999-12-31 (day 2958465) in strides of 997 days.
    // Since 997 leaves 3 when divided by 7, the sampled days fall on every weekday.
    for (long long day = -693593; day <= 2958465; day += 997) {
        const QDate date = origin.addDays(day);
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        const auto value = EncodeDate(date.year(), date.month(), date.day());
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, static_cast<double>(day));
        // The whole part counts back while the fraction counts forward, so noon of day -3 is -3.5
        // and noon of day 4 is 4.5.
        const auto parts = DecodeDateTime(day >= 0 ? day + 0.5 : day - 0.5);  // noon of that day
        ASSERT_TRUE(parts);
        EXPECT_EQ(QDate(parts->year, parts->month, parts->day), date);
        // QDate numbers Monday 1 to Sunday 7, while DayOfWeek numbers Sunday 1 to Saturday 7. The
        // % 7 + 1 shift turns Sunday 7 into 1 and Monday 1 into 2.
        EXPECT_EQ(DayOfWeek(static_cast<double>(day)), date.dayOfWeek() % 7 + 1);
    }
}

// A value computed as day + seconds / 86400 is often a hair below the
// second; decoding rounds to the millisecond so it never shows one less.
TEST(DateTimeValue, DecodingRoundsToTheNearestMillisecond)
{
    // Day -2.0 checks the negative side, where the fraction is subtracted so that it still runs
    // forward from midnight.
    for (double day : {38182.0, -2.0}) {
        for (int second = 0; second < 86400; ++second) {
            const double fraction = second / 86400.0;
            const auto parts = DecodeDateTime(day >= 0 ? day + fraction : day - fraction);
            ASSERT_TRUE(parts);
            ASSERT_EQ(parts->millisecond, 0) << day << " " << second;
            ASSERT_EQ((parts->hour * 60 + parts->minute) * 60 + parts->second, second) << day;
        }
    }
    // Rounding up at the very end of a day carries into the next one.
    const auto carried = DecodeDateTime(38182.0 + (1.0 - kOneMs / 4));
    ASSERT_TRUE(carried);
    // A quarter of a millisecond before the end of 14 July decodes as midnight starting 15 July.
    EXPECT_EQ(*carried, (DateTimeParts{2004, 7, 15, 0, 0, 0, 0}));
}

TEST(DateTimeValue, DecodingRefusesValuesOutsideTheCalendar)
{
    // -693594 is the day before 0001-01-01, and 2958466 is the start of year 10000. These, like
    // NaN, infinity and a huge value, must decode to nothing and give weekday 0.
    for (double value : {-693594.0, 2958466.0, 1e300, std::nan(""), double(INFINITY)}) {
        EXPECT_FALSE(DecodeDateTime(value)) << value;
        EXPECT_EQ(DayOfWeek(value), 0) << value;
    }
}

TEST(DateTimeValue, WeekdayRunsFromSundayToSaturday)
{
    EXPECT_EQ(DayOfWeek(0.0), 7);            // 30 December 1899, a Saturday
    EXPECT_EQ(DayOfWeek(1.0), 1);            // Sunday
    EXPECT_EQ(DayOfWeek(-1.25), 6);          // Friday 29 December 1899, 06:00
    EXPECT_EQ(DayOfWeek(38182.99), 4);       // Wednesday 14 July 2004, late evening
}

// The order key follows real time across 30 December 1899, where the whole
// part of the value turns from counting back to counting forward; no date
// comes first. The values themselves are those the dates encode to.
TEST(DateTimeValue, OrderKeyFollowsRealTimeWithNoDateFirst)
{
    const DateTimeParts inOrder[] = {
        {1, 1, 1, 0, 0, 0, 0},         {1850, 1, 1, 8, 0, 0, 0},   {1850, 1, 1, 10, 0, 0, 0},
        {1850, 1, 1, 20, 0, 0, 0},     {1850, 1, 2, 0, 0, 0, 0},   {1899, 12, 29, 0, 0, 0, 0},
        {1899, 12, 29, 23, 59, 59, 999}, {1899, 12, 30, 0, 0, 0, 1}, {1899, 12, 30, 6, 0, 0, 0},
        {2004, 7, 14, 10, 30, 0, 0},   {9999, 12, 31, 23, 59, 59, 999},
    };
    // kNoDate's key is the starting point, so it must sort below every real date. The pair
    // 1899-12-29 23:59:59.999 and 1899-12-30 00:00:00.001 straddles the turn from counting back to
    // counting forward.
    double previous = DateOrderKey(kNoDate);
    for (const auto& parts : inOrder) {
        SCOPED_TRACE(testing::Message() << parts.year << "-" << parts.month << "-" << parts.day << " " << parts.hour);
        const auto value = EncodeDateTime(parts);
        ASSERT_TRUE(value);
        EXPECT_LT(previous, DateOrderKey(*value));
        previous = DateOrderKey(*value);
    }
    // -1.25 is day -1 with 0.25 of a day forward, so its key is -1 + 0.25 = -0.75. A non-negative
    // value is its own key.
    EXPECT_DOUBLE_EQ(DateOrderKey(-1.25), -0.75);  // 29 December 1899 06:00
    EXPECT_DOUBLE_EQ(DateOrderKey(38182.4375), 38182.4375);
}

TEST(DateTimeValue, CutsToEvenSeconds)
{
    const struct {
        DateTimeParts in;
        DateTimeParts out;
    } cases[] = {
        {{2004, 7, 14, 10, 0, 1, 500}, {2004, 7, 14, 10, 0, 0, 0}},
        {{2004, 7, 14, 10, 0, 2, 0}, {2004, 7, 14, 10, 0, 2, 0}},
        {{2004, 7, 14, 23, 59, 59, 999}, {2004, 7, 14, 23, 59, 58, 0}},
        {{1850, 3, 1, 8, 15, 33, 0}, {1850, 3, 1, 8, 15, 32, 0}},
    };
    // Times are cut down to the even second at or below them and the milliseconds are dropped:
    // 01.500 gives 00 and 59.999 gives 58.
    for (const auto& c : cases) {
        const auto parts = DecodeDateTime(CutToEvenSeconds(*EncodeDateTime(c.in)));
        ASSERT_TRUE(parts);
        EXPECT_EQ(*parts, c.out) << c.in.second;
    }
    EXPECT_EQ(CutToEvenSeconds(kNoDate), kNoDate);
}

// 2004-07-14 10:30:00 in Paris is 08:30:00 UTC (summer time); 2004-01-14
// 10:30:00 is 09:30:00 UTC.
TEST(DateTimeValue, ConvertsFileTimesInLocalTime)
{
    const ScopedTimeZone paris(catalogue_test::kParisTime);
    // The third case is expected to read locally as midnight of day 0, a time before the Unix
    // epoch.
    const struct {
        std::time_t utc;
        DateTimeParts local;
    } cases[] = {
        {1089793800, {2004, 7, 14, 10, 30, 0, 0}},
        {1074072600, {2004, 1, 14, 10, 30, 0, 0}},
        {-2209161600 - 3600, {1899, 12, 30, 0, 0, 0, 0}},  // the value's day 0, before the epoch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        // The nanoseconds 123456789 come out as millisecond 123. Converting back gives the whole
        // UTC second, without the milliseconds.
        const auto value = DateTimeFromFileTime(timespec{c.utc, 123'456'789});
        ASSERT_TRUE(value);
        auto expected = c.local;
        expected.millisecond = 123;  // nanoseconds are cut to the millisecond
        EXPECT_EQ(DecodeDateTime(*value), expected);
        EXPECT_EQ(DateTimeToLocalTimeT(*value), c.utc);
    }
}

TEST(DateTimeValue, ReadsAFilesModificationTime)
{
    const ScopedTimeZone paris(catalogue_test::kParisTime);
    testsupport::ScratchDir dir;
    const std::string path = dir.file("photo.jpg");
    testsupport::WriteBytes(path, {1, 2, 3});
    // UTIME_OMIT leaves the access time alone; only the modification time is set, to the same
    // summer-time instant as above.
    const timespec times[2] = {{0, UTIME_OMIT}, {1089793800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const auto value = FileModificationDateTime(path);
    ASSERT_TRUE(value);
    EXPECT_EQ(DecodeDateTime(*value), (DateTimeParts{2004, 7, 14, 10, 30, 0, 0}));
    // A missing file yields no value.
    EXPECT_FALSE(FileModificationDateTime(dir.file("missing.jpg")));
}

}  // namespace
