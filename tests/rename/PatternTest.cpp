// The rename pattern language and the "%N" counter, on records made in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/DateTimeValue.h"
#include "rename/RenamePattern.h"

using lumitag::Titem;

namespace {

// Dereferences the optional from EncodeDateTime, so only dates it accepts may be passed.
double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return *lumitag::EncodeDateTime({year, month, day, hour, minute, second, 0});
}

// A dateTime of 0 makes an undated record, since hasDate is derived from it.
Titem Record(const std::string& fileName, double dateTime, const std::string& description = "",
             const std::string& comment = "", const std::string& artist = "")
{
    Titem record;
    record.fileName = fileName;
    record.dateTime = dateTime;
    record.hasDate = dateTime != 0;
    record.imageDescription = description;
    record.userComment = comment;
    record.artist = artist;
    return record;
}

// The sample folder: the fifth record, the third of 9 July 2004, is
// IMG_0042.JPG in /Pictures/Trips/Rome/.
class SampleFolder : public ::testing::Test {
protected:
    const std::string root = "/Pictures/Trips/Rome/";
    std::vector<Titem> folder = {
        Record("IMG_0001.JPG", At(2004, 7, 7, 12, 0, 0)),
        Record("IMG_0010.JPG", At(2004, 7, 8, 10, 0, 0)),
        Record("IMG_0020.JPG", At(2004, 7, 9, 8, 0, 0)),
        Record("IMG_0030.JPG", At(2004, 7, 9, 11, 30, 0)),
        Record("IMG_0042.JPG", At(2004, 7, 9, 14, 5, 3), "Beach party ", "Summer holidays", "Anne"),
        Record("IMG_0050.JPG", At(2004, 7, 10, 9, 0, 0)),
    };
    const Titem& sample() const { return folder[4]; }
    int language = 0;  // of month and weekday names: 0 English, 1 French

    // Names the sample among all six records, so the counters see its place in the whole folder.
    std::string Name(const std::string& pattern, int startIndex = 1, bool fold = false, bool spaces = false) const
    {
        return lumitag::BuildNewFileName(pattern, sample(), folder, startIndex, root, fold, spaces, language);
    }
    // The same pattern for a record alone in its folder.
    std::string NameOf(const std::string& pattern, const Titem& record, const std::string& rootFolder,
                       bool fold = false, bool spaces = false) const
    {
        // Alone in its folder, the record's %N is the start index 1.
        const std::vector<Titem> alone = {record};
        return lumitag::BuildNewFileName(pattern, alone.front(), alone, 1, rootFolder, fold, spaces, language);
    }
};

// Worked cases. %N2 pads 5 to 05. Without a count, %y gives 4 and %h%m%s gives 1453, with no
// leading zeros. %U8:8 takes 8 characters from the 8th, %U8: the rest from the 8th, %U8:0 the
// first 8, and %U:3 the whole text. The description's trailing blank is trimmed, and unknown codes
// such as %X stay literal. A trailing lone % is dropped, and .JPG becomes .jpg. %NY and %NM count
// within year and month (5), %Ns within the second (1).
TEST_F(SampleFolder, EveryPatternOfTheReferenceTable)
{
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"%Y-%M2-%D2.%ND2.%I", "2004-07-09.03.Beach party.jpg"},
        {"%N2.%I", "05.Beach party.jpg"},
        {"%U - %I - %D %M %y2", "Summer holidays - Beach party - 9 7 04.jpg"},
        {"%DD %D %MM %Y", "Friday 9 July 2004.jpg"},
        {"%Dd %Mm %y", "Fri Jul 4.jpg"},
        {"%h%m%s", "1453.jpg"},
        {"%h2%m2%s2", "140503.jpg"},
        {"%N3", "005.jpg"},
        {"%U6", "Summer.jpg"},
        {"%U8:8", "holidays.jpg"},
        {"%U8:", "holidays.jpg"},
        {"%U8:0", "Summer h.jpg"},
        {"%U:3", "Summer holidays.jpg"},
        {"%Y4:2", "2004.jpg"},
        {"%A%I", "AnneBeach party.jpg"},
        {"%F_%P_%PP", "IMG_0042_Rome_Trips.jpg"},
        {"100%", "100.jpg"},
        {"%X%Y", "%X2004.jpg"},
        {"%%Y", "%%Y.jpg"},
        {"%MMm", "Jul.jpg"},
        {"%Y %MM", "2004 July.jpg"},
        {"%Nd", "5d.jpg"},
        {"", ".jpg"},
        // Doubled letters at the very end, and leading or trailing blanks kept.
        {"%Y %DD", "2004 Friday.jpg"},
        {" %Y ", " 2004 .jpg"},
        {"%NY %NM %Ns", "5 5 1.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Name(c.pattern), c.expected) << "pattern \"" << c.pattern << "\"";
}

// The 0 date is expanded as it stands, which comes out as 30 December 1899, a Saturday.
TEST_F(SampleFolder, ARecordWithoutDateExpandsAsDayZero)
{
    EXPECT_EQ(NameOf("%Y-%M2-%D2 %DD", Record("IMG_0042.JPG", 0), root), "1899-12-30 Saturday.jpg");
}

// %F carries the folders under the root, joined by '-'. %P is the file's own folder and %PP the
// one above it. Both are empty when the root is '/', and under /Rome/ there is Rome but nothing
// above it.
TEST_F(SampleFolder, FoldersOfTheRecord)
{
    const struct {
        const char* fileName;
        const char* root;
        const char* expected;
    } cases[] = {
        {"2004/IMG_0042.JPG", "/Pictures/Trips/", "2004-IMG_0042 [2004] [Trips].jpg"},
        {"IMG_0042.JPG", "/", "IMG_0042 [] [].jpg"},
        {"IMG_0042.JPG", "/Rome/", "IMG_0042 [Rome] [].jpg"},
        // A record named by its full path has its own folders.
        {"/Other/Place/IMG_0042.JPG", "/Pictures/", "-Other-Place-IMG_0042 [Place] [Other].jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameOf("%F [%P] [%PP]", Record(c.fileName, At(2004, 7, 9)), c.root), c.expected)
            << c.fileName << " under " << c.root;
}

// A lone '?' turns into '¿'. Characters that file names refuse are replaced, as the %U case shows:
// '/' and ':' become '-' and '.', a double quote becomes two single quotes, '<' and '>' become
// brackets, '*' becomes '¤' and '|' becomes '!'. fold drops accents, and spaces turns blanks into
// '_'.
TEST_F(SampleFolder, TextsAndTheirCleaning)
{
    const Titem unreadable = Record("a.jpg", 0, "?", "?", "?");
    const Titem accents = Record("IMG.JPEG", At(2004, 7, 9), "Été à Noël", "a/b: \"c\" <*> |", "Zoë_  ");
    const struct {
        const Titem* record;
        const char* pattern;
        bool fold, spaces;
        const char* expected;
    } cases[] = {
        {&unreadable, "%I", false, false, "¿.jpg"},
        {&accents, "%I", false, false, "Été à Noël.jpeg"},
        {&accents, "%I", true, false, "ete a Noel.jpeg"},
        {&accents, "%I", true, true, "ete_a_Noel.jpeg"},
        {&accents, "%I %A", false, true, "Été_à_Noël_Zoë_.jpeg"},
        {&accents, "%U", false, false, "a-b. ''c'' [¤] !.jpeg"},
        // Counts and positions are characters, not bytes.
        {&accents, "%I2", false, false, "Ét.jpeg"},
        {&accents, "%I5:3", false, false, "à N.jpeg"},
        {&accents, "%I9:", false, false, "ël.jpeg"},
        {&accents, "%I20:2", false, false, ".jpeg"},
        // The piece is trimmed after it is cut.
        {&accents, "[%I4:3]", false, false, "[à].jpeg"},
        // Literal accents are folded too, the extension never.
        {&accents, "Noël %I3", true, false, "Noel ete.jpeg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameOf(c.pattern, *c.record, root, c.fold, c.spaces), c.expected)
            << "pattern \"" << c.pattern << "\" on \"" << c.record->imageDescription << "\"";
}

TEST_F(SampleFolder, FrenchNames)
{
    language = 1;
    EXPECT_EQ(Name("%MM %Dd %Mm %DD"), "juillet ven juil vendredi.jpg");
}

// The '|' separators come out as '!', the same cleaning that texts get.
TEST_F(SampleFolder, YearWithoutCountHasNoLeadingZero)
{
    EXPECT_EQ(NameOf("%y|%y2|%y3", Record("a.jpg", At(2009, 1, 1)), root), "9!09!009.jpg");
    EXPECT_EQ(NameOf("%y", Record("a.jpg", At(2000, 1, 1)), root), "0.jpg");
}

// Counts far past int are clamped. A number is padded to kMaxPaddedDigits characters, so 5 becomes
// kMaxPaddedDigits - 1 zeros followed by 5. Asking for kMaxPaddedDigits + 1 digits gives the same
// name.
TEST_F(SampleFolder, HugeSuffixesAreBoundedNotOverflowed)
{
    const std::string tooLong = "99999999999999999999999";
    // A text count past the end takes the whole text; a position past it none.
    EXPECT_EQ(Name("%U" + tooLong), "Summer holidays.jpg");
    EXPECT_EQ(Name("%U8:" + tooLong), "holidays.jpg");
    EXPECT_EQ(Name("[%U" + tooLong + ":2]"), "[].jpg");
    // A number is padded to at most a file name's length.
    const std::string padded = Name("%N" + tooLong);
    EXPECT_EQ(padded, std::string(lumitag::kMaxPaddedDigits - 1, '0') + "5.jpg");
    EXPECT_EQ(Name("%N" + std::to_string(lumitag::kMaxPaddedDigits + 1)), padded);
}

// The sample is fifth, so from -5 it gets -5 + 4 = -1. With %N3 the minus sign takes one of the
// three places, giving -05 and -04.
TEST_F(SampleFolder, StartIndexAndItsSign)
{
    EXPECT_EQ(Name("%N", -5), "-1.jpg");
    EXPECT_EQ(NameOf("%N3", Record("a.jpg", 0), root), "001.jpg");
    const std::vector<Titem> two = {Record("a.jpg", At(2004, 1, 1)), Record("b.jpg", At(2004, 1, 2))};
    EXPECT_EQ(lumitag::BuildNewFileName("%N3", two[0], two, -5, root, false, false, 0), "-05.jpg");
    EXPECT_EQ(lumitag::BuildNewFileName("%N3", two[1], two, -5, root, false, false, 0), "-04.jpg");
    // The extremes of the start index neither overflow nor wrap.
    EXPECT_EQ(lumitag::BuildNewFileName("%N", two[1], two, 2147483647, root, false, false, 0), "2147483648.jpg");
    EXPECT_EQ(lumitag::BuildNewFileName("%N", two[0], two, -2147483647 - 1, root, false, false, 0), "-2147483648.jpg");
}

// ---- the index counter

TEST(ResetKey, HoldsEveryFieldDownToTheUnit)
{
    // The key is the date's fields, each zero-padded, from the year down to the unit. No reset and
    // unknown units such as 'x' give an empty key, and a three-digit year still takes four digits:
    // 0987.
    const double when = At(2004, 7, 9, 14, 5, 3);
    const struct {
        lumitag::ResetUnit unit;
        const char* key;
    } cases[] = {{'Y', "2004"},     {'M', "200407"},       {'D', "20040709"},          {'h', "2004070914"},
                 {'m', "200407091405"}, {'s', "20040709140503"}, {lumitag::kNoReset, ""}, {'x', ""}};
    for (const auto& c : cases)
        EXPECT_EQ(lumitag::ResetKey(when, c.unit), c.key) << "unit '" << c.unit << "'";
    EXPECT_EQ(lumitag::ResetKey(At(987, 1, 2, 3, 4, 5), 's'), "09870102030405");
}

// The index that RenameIndex gives each record of the folder, in folder order.
std::vector<long long> Indices(const std::vector<Titem>& folder, int startIndex, lumitag::ResetUnit unit)
{
    std::vector<long long> indices;
    for (const auto& record : folder)
        indices.push_back(lumitag::RenameIndex(folder, record, startIndex, unit));
    return indices;
}

// 8 July 2004 10:00, then 9 July 2004 09:00, 09:30 and 18:00.
std::vector<Titem> JulyRecords()
{
    return {Record("a.jpg", At(2004, 7, 8, 10, 0, 0)), Record("b.jpg", At(2004, 7, 9, 9, 0, 0)),
            Record("c.jpg", At(2004, 7, 9, 9, 30, 0)), Record("d.jpg", At(2004, 7, 9, 18, 0, 0))};
}

// Worked 'D' case: 8 July is 1, then 9 July restarts at 1 and goes on to 2 and 3. With 'h', 18:00
// restarts at 1 after 9:00 and 9:30. With 'm' every record is alone in its minute. The two January
// dates lie in different years, so 'M' restarts. Two records in the same second go on counting
// under 's'.
TEST(RenameIndex, RestartsWhenTheKeyOfTheUnitChanges)
{
    const std::vector<Titem> july = JulyRecords();
    const std::vector<Titem> januaries = {Record("a.jpg", At(2004, 1, 31)), Record("b.jpg", At(2005, 1, 31))};
    const std::vector<Titem> sameSecond = {Record("a.jpg", At(2004, 7, 9, 9, 0, 0)),
                                           Record("b.jpg", At(2004, 7, 9, 9, 0, 0))};
    using V = std::vector<long long>;
    const struct {
        const std::vector<Titem>* folder;
        int start;
        lumitag::ResetUnit unit;
        V expected;
    } cases[] = {
        {&july, 1, lumitag::kNoReset, V{1, 2, 3, 4}},
        {&july, 1, 'D', V{1, 1, 2, 3}},
        {&july, 1, 'h', V{1, 1, 2, 1}},
        {&july, 1, 'Y', V{1, 2, 3, 4}},
        {&july, 1, 'M', V{1, 2, 3, 4}},
        {&july, 1, 'm', V{1, 1, 1, 1}},
        {&july, 0, 'D', V{0, 0, 1, 2}},
        {&july, -5, lumitag::kNoReset, V{-5, -4, -3, -2}},
        {&januaries, 1, 'M', V{1, 1}},
        {&sameSecond, 1, 's', V{1, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Indices(*c.folder, c.start, c.unit), c.expected) << "unit '" << c.unit << "' from " << c.start;
        // The numbering of a walk gives the same numbers.
        lumitag::FolderNumbering numbering(c.start);
        V walked;
        for (const auto& record : *c.folder) {
            numbering.Next(record.dateTime);
            walked.push_back(numbering.Index(c.unit));
        }
        EXPECT_EQ(walked, c.expected) << "walk, unit '" << c.unit << "' from " << c.start;
    }
}

// Start 0 with a daily reset: the lone 8 July record and the first of 9 July both get 00.
TEST(RenameIndex, PaddedDailyNumbersFromZero)
{
    const std::vector<Titem> july = JulyRecords();
    std::vector<std::string> names;
    for (const auto& record : july)
        names.push_back(lumitag::BuildNewFileName("%ND2", record, july, 0, "/p/", false, false, 0));
    EXPECT_EQ(names, (std::vector<std::string>{"00.jpg", "00.jpg", "01.jpg", "02.jpg"}));
}

// Records are matched by address. The second of two equal records is 2, and a copy of the first,
// which is not in the folder, gives -1.
TEST(RenameIndex, FindsTheRecordByIdentityNotByContents)
{
    const std::vector<Titem> folder = {Record("a.jpg", At(2004, 1, 1)), Record("a.jpg", At(2004, 1, 1))};
    EXPECT_EQ(lumitag::RenameIndex(folder, folder[1], 1, lumitag::kNoReset), 2);
    const Titem copy = folder[0];
    EXPECT_EQ(lumitag::RenameIndex(folder, copy, 1, lumitag::kNoReset), -1);
}

}  // namespace
