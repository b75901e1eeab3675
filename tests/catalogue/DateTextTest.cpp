/*
 * Checks how DateTimeValue turns into text and back under a default locale that each case sets
 * through ScopedDefaultLocale. Tables pair a locale with a value or a text: FormatDateTime must
 * give the text, and ParseDateText must read it back and refuse whatever formatting would not
 * produce. ParseTypedDate accepts the looser forms a user types, and its own examples must read
 * back too. A final test runs DateTextFormat over every locale Qt knows and compares its output
 * with what QLocale prints for the same patterns.
 */
#include "catalogue/DateTimeValue.h"

#include "CatalogueTestSupport.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

using namespace lumitag;
using catalogue_test::ScopedDefaultLocale;

namespace {

// EncodeDateTime's result is dereferenced without a check, so only valid calendar dates and times
// belong in the tables.
DateTimeValue At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return *EncodeDateTime({year, month, day, hour, minute, second, 0});
}

struct TextCase {
    const char* locale;
    DateTimeValue value;
    const char* text;
};

TEST(DateText, FormatsInTheDefaultLocaleAndParsesBack)
{
    // A value exactly at midnight shows the date alone, while 00:00:01 already shows a time. en_US
    // writes hour 0 as 12 AM and hour 12 as 12 PM.
    const TextCase cases[] = {
        {"en_US", At(2004, 7, 14, 10, 30, 0), "7/14/2004 10:30:00 AM"},
        {"en_US", At(2004, 7, 14, 22, 5, 9), "7/14/2004 10:05:09 PM"},
        {"en_US", At(2004, 7, 14, 0, 30, 0), "7/14/2004 12:30:00 AM"},
        {"en_US", At(2004, 7, 14, 12, 0, 0), "7/14/2004 12:00:00 PM"},
        {"en_US", At(2004, 7, 14), "7/14/2004"},
        {"en_GB", At(2004, 7, 14, 10, 30, 0), "14/07/2004 10:30:00"},
        {"en_GB", At(2004, 7, 14, 0, 0, 1), "14/07/2004 00:00:01"},
        {"en_GB", At(999, 2, 1), "01/02/0999"},
        {"fr_FR", At(2004, 7, 14, 10, 30, 0), "14/07/2004 10:30:00"},
        {"fr_FR", At(1850, 3, 1, 6, 0, 0), "01/03/1850 06:00:00"},
        {"de_DE", At(2004, 7, 14, 10, 30, 0), "14.07.2004 10:30:00"},
        {"de_DE", At(2004, 7, 14), "14.07.2004"},
        {"C", At(2004, 7, 14, 10, 30, 0), "2004-07-14 10:30:00"},
        {"C", At(2004, 7, 14), "2004-07-14"},
        {"C", 0.0, "1899-12-30"},
        // The time zone goes with the blanks and brackets around it only.
        {"es_ES", At(2004, 7, 14, 22, 5, 9), "14/7/2004 22:05:09"},
        {"zh_CN", At(2004, 7, 14, 22, 5, 9), "2004/7/14 22:05:09"},
        {"fr_CA", At(2004, 7, 14, 22, 5, 9), "2004-07-14 22 h 05 min 09 s"},
        {"bg_BG", At(2004, 7, 14, 22, 5, 9), "14.07.2004 г. 22:05:09 ч."},
        {"ar_EG", At(2004, 7, 14, 22, 5, 9), "١٤‏/٧‏/٢٠٠٤ ١٠:٠٥:٠٩ م"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " " << c.text);
        // The guard sets the locale for one case and restores it when it leaves scope, so cases
        // don't affect one another.
        const ScopedDefaultLocale locale{QLocale(QString::fromLatin1(c.locale))};
        EXPECT_EQ(FormatDateTime(c.value).toStdString(), c.text);
        // Every formatted text must also parse back to the same value, so each format the code
        // gives is one the parser can read.
        const auto parsed = ParseDateText(QString::fromUtf8(c.text));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, c.value);
    }
}

TEST(DateText, ARecordWithoutDateSaysSo)
{
    const ScopedDefaultLocale french{QLocale(QLocale::French, QLocale::France)};
    // kNoDate shows as "no date" even under French, and that text parses to nothing.
    EXPECT_EQ(DateText(kNoDate), u"no date");
    EXPECT_EQ(DateText(At(2004, 7, 14, 10, 30, 0)), u"14/07/2004 10:30:00");
    EXPECT_FALSE(ParseDateText(u"no date"));
}

struct ParseCase {
    const char* locale;
    const char* text;
    std::optional<DateTimeValue> value;
};

TEST(DateText, ParsesOnlyWhatFormattingGives)
{
    // Parsing is strict. Surrounding blanks and a one-digit day or month are the only slack. A
    // doubled blank, a T, another separator, a time without seconds, and AM or PM where the locale
    // has none are all refused; in en_US, hours outside 1 to 12 are refused too.
    const ParseCase cases[] = {
        {"en_GB", " 14/07/2004 10:30:00 ", At(2004, 7, 14, 10, 30, 0)},  // surrounding blanks
        {"en_GB", "4/7/2004", At(2004, 7, 4)},                            // one-digit day and month
        {"en_GB", "", std::nullopt},
        {"en_GB", "31/02/2004", std::nullopt},            // no such day
        {"en_GB", "29/02/2003 10:00:00", std::nullopt},
        {"en_GB", "14/07/04", std::nullopt},              // the year is always four digits
        {"en_GB", "14/07/2004 24:00:00", std::nullopt},
        {"en_GB", "14/07/2004 10:30", std::nullopt},      // seconds missing
        {"en_GB", "14/07/2004 10:30:00 PM", std::nullopt},
        {"en_GB", "14/07/2004  10:30:00", std::nullopt},
        {"en_GB", "14/07/2004T10:30:00", std::nullopt},
        {"en_GB", "14-07-2004", std::nullopt},
        {"en_GB", "2004-07-14", std::nullopt},
        {"en_US", "7/14/2004 10:30:00 pm", At(2004, 7, 14, 22, 30, 0)},  // either case of PM
        {"en_US", "7/14/2004 10:30:00", std::nullopt},    // AM or PM missing
        {"en_US", "7/14/2004 13:30:00 PM", std::nullopt},
        {"en_US", "7/14/2004 0:30:00 AM", std::nullopt},
        {"en_US", "14/7/2004", std::nullopt},
        {"de_DE", "14.07.2004 10:30:00", At(2004, 7, 14, 10, 30, 0)},
        {"de_DE", "14/07/2004", std::nullopt},
        {"C", "2004-07-14 10:30:00", At(2004, 7, 14, 10, 30, 0)},
        {"C", "14 Jul 2004", std::nullopt},
        {"fr_FR", "no date", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " '" << c.text << "'");
        const ScopedDefaultLocale locale{QLocale(QString::fromLatin1(c.locale))};
        // A nullopt case matches only an empty result, so refusals are checked as strictly as
        // accepted values.
        EXPECT_EQ(ParseDateText(QString::fromUtf8(c.text)), c.value);
    }
}

// What a user types: the locale's date, ISO, EXIF's own text, dd.MM.yyyy or
// the slashed date in the locale's order of day and month, a time with or
// without seconds on either clock, or a date alone.
TEST(DateText, TypedDatesInEveryAcceptedForm)
{
    // Typed dates may drop the seconds, use either clock, or be given as ISO, EXIF colon or dotted
    // text; 12:15 AM reads as 00:15. 04/07/2008 is 4 July under fr_FR and de_DE but 7 April under
    // en_US, and a month above 12 in the day's place is refused.
    const ParseCase cases[] = {
        {"en_US", "10/22/2008 5:00 PM", At(2008, 10, 22, 17, 0, 0)},
        {"en_US", "10/22/2008 5:00:30 pm", At(2008, 10, 22, 17, 0, 30)},
        {"en_US", "10/22/2008 17:00:00", At(2008, 10, 22, 17, 0, 0)},
        {"en_US", "10/22/2008 17:00", At(2008, 10, 22, 17, 0, 0)},
        {"en_US", "10/22/2008 12:15 AM", At(2008, 10, 22, 0, 15, 0)},
        {"en_US", "10/22/2008", At(2008, 10, 22)},
        {"en_US", "2008-10-22 17:00", At(2008, 10, 22, 17, 0, 0)},
        {"en_US", "2008-10-22 05:00:09 PM", At(2008, 10, 22, 17, 0, 9)},
        {"en_US", "2008-10-22", At(2008, 10, 22)},
        {"en_GB", "22/10/2008 17:00", At(2008, 10, 22, 17, 0, 0)},
        {"en_GB", "22/10/2008 5:00 PM", At(2008, 10, 22, 17, 0, 0)},
        {"de_DE", "22.10.2008 17:00", At(2008, 10, 22, 17, 0, 0)},
        {"fr_CA", "2008-10-22 17:00", At(2008, 10, 22, 17, 0, 0)},
        // As exiftool and exiv2 print it, as ISO with a T, and dotted.
        {"en_GB", "2008:10:22 17:00:00", At(2008, 10, 22, 17, 0, 0)},
        {"en_US", "2008:10:22 17:00", At(2008, 10, 22, 17, 0, 0)},
        {"fr_FR", "2008:10:22", At(2008, 10, 22)},
        {"en_GB", "2008-10-22T17:00", At(2008, 10, 22, 17, 0, 0)},
        {"en_US", "2008-10-22T17:00:09", At(2008, 10, 22, 17, 0, 9)},
        {"en_US", "22.10.2008", At(2008, 10, 22)},
        {"fr_FR", "22.10.2008 5:00 PM", At(2008, 10, 22, 17, 0, 0)},
        {"en_GB", "4.7.2008 17:00:30", At(2008, 7, 4, 17, 0, 30)},
        // The slashed date by the locale's order of day and month.
        {"fr_FR", "22/10/2008 17:00", At(2008, 10, 22, 17, 0, 0)},
        {"fr_FR", "04/07/2008", At(2008, 7, 4)},
        {"de_DE", "04/07/2008 5:00 pm", At(2008, 7, 4, 17, 0, 0)},
        {"en_US", "04/07/2008", At(2008, 4, 7)},
        {"en_US", "04/07/2008 17:00:00", At(2008, 4, 7, 17, 0, 0)},
        {"de_DE", "10/22/2008", std::nullopt},
        {"fr_FR", "10/22/2008 17:00", std::nullopt},
        // Refused: nothing half-read.
        {"en_US", "10/22/2008 13:00 PM", std::nullopt},
        {"en_US", "10/22/2008 0:30 AM", std::nullopt},
        {"en_US", "10/22/2008 25:00", std::nullopt},
        {"en_US", "10/22/2008 5 PM", std::nullopt},
        {"en_US", "10/22/2008 5:00 XM", std::nullopt},
        {"en_US", "22/10/2008", std::nullopt},
        {"en_GB", "31/02/2004", std::nullopt},
        {"en_GB", "2008:10:22T17:00", std::nullopt},
        {"en_GB", "2008-10-22T", std::nullopt},
        {"en_GB", "2008-10-22t17:00", std::nullopt},
        {"en_GB", "22.10.08", std::nullopt},
        {"en_GB", "22-10-2008", std::nullopt},
        {"en_GB", "2008:02:30 10:00:00", std::nullopt},
        {"en_GB", "2008:10:22 17:00:00 junk", std::nullopt},
        {"en_GB", "yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " '" << c.text << "'");
        const ScopedDefaultLocale locale{QLocale(QString::fromLatin1(c.locale))};
        EXPECT_EQ(ParseTypedDate(QString::fromUtf8(c.text)), c.value);
    }
    // TypedDateExamples joins the forms shown to the user with " / ". All six must read back as 22
    // October 2008 at 17:00, in an English and a French locale alike.
    for (const char* name : {"en_US", "fr_FR"}) {
        const ScopedDefaultLocale locale{QLocale(QString::fromLatin1(name))};
        const QStringList examples = TypedDateExamples().split(QStringLiteral(" / "));
        EXPECT_EQ(examples.size(), 6);
        for (const QString& example : examples)
            EXPECT_EQ(ParseTypedDate(example), At(2008, 10, 22, 17, 0, 0)) << name << " " << example.toStdString();
    }
}

// Every locale Qt knows: the text is what QLocale itself gives for the
// derived patterns, the year has four digits, no time zone is shown, and
// parsing gives the value back.
TEST(DateText, AgreesWithQLocaleInEveryLocale)
{
    // matchingLocales with every Any gives all the locales Qt knows. Requiring more than 100 keeps
    // a short or empty list from passing unnoticed.
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 100);
    // The values are a morning, the last second of a day, a year below 1000 that must be padded to
    // four digits, and a bare midnight date.
    const DateTimeValue values[] = {At(2004, 7, 14, 10, 30, 5), At(2004, 12, 1, 23, 59, 59),
                                    At(987, 1, 2, 0, 0, 1), At(2004, 7, 14)};
    for (const QLocale& locale : locales) {
        SCOPED_TRACE(locale.name().toStdString());
        const DateTextFormat format(locale);
        const QString datePattern = format.datePattern();
        const QString timePattern = format.timePattern();
        EXPECT_TRUE(datePattern.contains(u"yyyy")) << datePattern.toStdString();
        for (const DateTimeValue value : values) {
            const auto parts = *DecodeDateTime(value);
            const QDate date(parts.year, parts.month, parts.day);
            const QTime time(parts.hour, parts.minute, parts.second);
            QString expected = locale.toString(date, datePattern);
            // The time is added only when it isn't midnight, matching how Format shows a date
            // alone.
            if (time != QTime(0, 0))
                expected += u' ' + locale.toString(time, timePattern);
            const QString text = format.Format(value);
            EXPECT_EQ(text, expected) << "patterns " << datePattern.toStdString() << " | " << timePattern.toStdString();
            EXPECT_FALSE(text.contains(u"UTC")) << text.toStdString();
            // Each locale's own output must parse back to the value it came from.
            EXPECT_EQ(format.Parse(text), value) << text.toStdString();
        }
    }
}

}  // namespace
