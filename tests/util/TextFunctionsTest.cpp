/*
 * Table-driven Google Test cases for the kivUtil text helpers: accent folding, file-name cleaning,
 * extension splitting, repair of mixed UTF-8 and Windows-1252 text, byte-limited formatting,
 * trims, case comparisons, placeholder filling and path parts. ExpectTable runs any one-argument
 * string function over pairs of input and expected output. Format wraps FormatTextV in a variadic
 * call so that its va_list form can be tested.
 */
#include "util/kivUtil.h"

#include <gtest/gtest.h>

#include <cstdarg>

using namespace kivUtil;

namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

// Each failure reports its input so the row can be found, and a failing row does not stop the rows
// after it.
void ExpectTable(std::string (*function)(const std::string&), const std::vector<TextCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(function(c.input), c.expected) << "input: " << c.input;
}

// va_start and va_end bracket the single FormatTextV call, and the list is used only once.
std::string Format(std::size_t maxBytes, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(maxBytes, format, args);
    va_end(args);
    return text;
}

}  // namespace

TEST(FoldAccents, FoldsTheTableAndKeepsEveryOtherCharacter)
{
    // Only letters in the folding table change. Accented capital vowels fold to lower case, as
    // ÀÁÂÄ to aaaa, while Ç keeps its case, and œ and æ become two letters; Œ, Å and Ñ stay as
    // they are. Characters whose bytes overlap folded letters must survive, so folding works on
    // whole UTF-8 sequences rather than single bytes.
    ExpectTable(FoldAccents, {
        {"Œuvre Ångström Ñandú", "Œuvre Ångstrom Ñandu"},
        {"cœur Ça", "coeur Ca"},
        {"ÀÁÂÄàáâäÇçÈÉÊËèéêëÌÍÎÏìíîïÒÓÔÖòóôöÙÚÛÜùúûüæœ",
         "aaaaaaaaCceeeeeeeeiiiiiiiioooooooouuuuuuuuaeoe"},
        {"ÃÅÆÑÕØÝßãåñõøýÿŒŠšŽžŸ", "ÃÅÆÑÕØÝßãåñõøýÿŒŠšŽžŸ"},
        // Characters whose encodings share bytes with folded letters.
        {"日本 € ‘é’ 😀", "日本 € ‘e’ 😀"},
        // Bytes that are not UTF-8 pass through untouched.
        {"\xE9t\xE9 \xC3", "\xE9t\xE9 \xC3"},
        {"", ""},
    });
}

TEST(SpacesToUnderscores, ReplacesOnlyPlainSpaces)
{
    // Only the ASCII space changes; tabs and the non-breaking space U+00A0 are kept.
    ExpectTable(SpacesToUnderscores, {
        {"a b  c", "a_b__c"},
        {"tab\there\u00A0nbsp", "tab\there\u00A0nbsp"},
        {"Été à Noël", "Été_à_Noël"},
    });
}

TEST(ReplaceInvalidChars, AppliesTheRenameTable)
{
    ExpectTable(ReplaceInvalidChars, {
        {"Why? A/B: \"yes\" <*> |", "Why¿ A-B. ''yes'' [¤] !"},
        {"a\\b", "a-b"},
        {"ctrl\x01\t\n", "ctrl\x01\t\n"},
        {"Été/Noël?", "Été-Noël¿"},
    });
}

TEST(CleanDialogFileName, AppliesTheDialogStepsInOrder)
{
    // Each pair of backslashes collapses to one before the other characters change, so three
    // backslashes leave two. The other forbidden characters become -, except < and >, which become
    // brackets.
    ExpectTable(CleanDialogFileName, {
        {"a\\\\b:c?d", "a\\b-c-d"},
        {"a\\\\\\b", "a\\\\b"},
        {"a\\b", "a\\b"},
        {"/*?\"<>|:", "----[]--"},
        {"Noël: été?", "Noël- été-"},
    });
}

TEST(FileNameParts, SplitAtTheLastDotOfTheWholeArgument)
{
    // The split uses the last dot anywhere in the argument, even one before a path separator, so
    // Photos.2004/IMG has the extension 2004/IMG. A trailing dot gives an empty extension and is
    // dropped from the base name, and a leading dot gives an empty base name.
    const struct {
        std::string name, extension, withoutExtension;
    } cases[] = {
        {"IMG.0042.JPG", "JPG", "IMG.0042"},
        {"Photos.2004\\IMG", "2004\\IMG", "Photos"},
        {"Photos.2004/IMG", "2004/IMG", "Photos"},
        {"IMG", "", "IMG"},
        {"sub\\IMG_0042.JPG", "JPG", "sub\\IMG_0042"},
        {"photo.", "", "photo"},
        {".hidden", "hidden", ""},
        {"Été.jpeg", "jpeg", "Été"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExtension(c.name), c.extension) << c.name;
        EXPECT_EQ(FileNameWithoutExtension(c.name), c.withoutExtension) << c.name;
    }
}

TEST(Utf8ToAnsi, KeepsUtf8AndDecodesWindows1252)
{
    // Valid UTF-8 is kept, and any byte that neither starts nor continues a valid sequence is read
    // as a Windows-1252 character and re-encoded as UTF-8. A sequence cut short at the end is
    // dropped when the text holds other UTF-8, but is read as Windows-1252 when it holds none, as
    // the Noël and price rows show. Overlong forms and surrogates count as invalid.
    ExpectTable(Utf8ToAnsi, {
        {"Noël à Paris", "Noël à Paris"},
        {"No\xEBl", "Noël"},
        {"plain ascii", "plain ascii"},
        {"", ""},
        // A character cut short at the end of a UTF-8 text is dropped.
        {"ab\xC3", "ab"},
        {"Noël\xC3", "Noël"},
        {"Noël \xE2\x82", "Noël "},
        // Without any sign of UTF-8 the last byte is a Windows-1252 letter.
        {"Caf\xE9", "Café"},
        {"\xE9t\xE9", "été"},
        {"price \xE2\x82", "price â‚"},
        // Windows-1252 bytes mixed with UTF-8 in one text.
        {"Noël \xE9t\xE9 !", "Noël été !"},
        {"\x80 \x9C \x8C \x85", "€ œ Œ …"},
        {"\x81", "\u0081"},
        // Overlong forms and surrogates are not UTF-8.
        {"\xC0\xAF", "À¯"},
        {"\xED\xA0\x80", "í\u00A0€"},
        {"€ 😀", "€ 😀"},
        // The text ends at its first NUL.
        {std::string("abc\0\xE9", 5), "abc"},
    });
}

TEST(FormatTextV, CutsToTheByteLimitWithoutSplittingACharacter)
{
    // The limit counts bytes, not characters. é takes two bytes, so a limit of 5 keeps abcd and a
    // limit of 6 keeps the whole text. Under a limit of 4, a followed by a four-byte emoji keeps
    // only a, because the emoji would need five bytes.
    EXPECT_EQ(Format(100, "%s has %d photos", "Noël", 3), "Noël has 3 photos");
    EXPECT_EQ(Format(5, "%s", "abcdé"), "abcd");
    EXPECT_EQ(Format(6, "%s", "abcdé"), "abcdé");
    EXPECT_EQ(Format(4, "%s", "a😀"), "a");
    EXPECT_EQ(Format(3, "%s", "abcdef"), "abc");
    // Bytes that are not UTF-8 are cut at the exact byte count.
    EXPECT_EQ(CutToBytes("\xE9\xE9\xE9\xE9", 2), "\xE9\xE9");
}

TEST(Trims, EachRemovesOnlyItsOwnCharactersFromBothEnds)
{
    // The text has a tab, spaces and the control bytes 0x01 and 0x1F at its ends. TrimSpaces
    // removes only spaces, TrimBlanks removes spaces and tabs, and TrimControls also removes the
    // control bytes.
    const std::string text = "\t \x01 a b \x1f \t";
    EXPECT_EQ(TrimSpaces(" a b  "), "a b");
    EXPECT_EQ(TrimSpaces(text), text);
    EXPECT_EQ(TrimBlanks(text), "\x01 a b \x1f");
    EXPECT_EQ(TrimControls(text), "a b");
    // A non-breaking space (UTF-8 C2 A0) is text to every trim.
    EXPECT_EQ(TrimControls("\xC2\xA0x "), "\xC2\xA0x");
    for (auto trim : {TrimSpaces, TrimBlanks, TrimControls})
        EXPECT_EQ(trim("   "), "");
}

TEST(CaseComparisons, AsciiOnlyFoldsAToZAndUnicodeFoldsEveryLetter)
{
    // The ASCII versions fold only A to Z, so É and é stay different; EqualIgnoringCase also folds
    // UTF-8 letters. Texts of different lengths, such as abc and abcd, are not equal.
    EXPECT_TRUE(EqualIgnoringAsciiCase("IMG_0042.JPG", "img_0042.jpg"));
    EXPECT_FALSE(EqualIgnoringAsciiCase("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));  // ÉTÉ, été
    EXPECT_FALSE(EqualIgnoringAsciiCase("abc", "abcd"));
    EXPECT_TRUE(EqualIgnoringCase("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(EqualIgnoringCase("a", "b"));

    EXPECT_EQ(CompareIgnoringAsciiCase("ABC", "abc"), 0);
    EXPECT_LT(CompareIgnoringAsciiCase("a", "B"), 0);
    EXPECT_LT(CompareIgnoringAsciiCase("ab", "ABC"), 0);
    // '_' (0x5F) lies between 'Z' and 'a': it sorts before every letter once
    // the letters are folded to lower case.
    EXPECT_LT(CompareIgnoringAsciiCase("_", "Z"), 0);
}

TEST(FillPlaceholder, FillsTheFirstPlaceholderOnlyAndTakesPercentSignsAsText)
{
    // The value is inserted as plain text, so a % inside it is not read as a format, and only the
    // first %s is filled.
    EXPECT_EQ(FillPlaceholder("Folder %s does not exist", "/tmp/100%/"), "Folder /tmp/100%/ does not exist");
    EXPECT_EQ(FillPlaceholder("%s and %s", "a"), "a and %s");
    EXPECT_EQ(FillPlaceholder("no placeholder", "a"), "no placeholder");
}

TEST(PathParts, TrailingSlashAndFolderPart)
{
    // An empty path becomes a lone slash, and a name without a folder has an empty folder part.
    EXPECT_EQ(WithTrailingSlash("/a/b"), "/a/b/");
    EXPECT_EQ(WithTrailingSlash("/a/b/"), "/a/b/");
    EXPECT_EQ(WithTrailingSlash(""), "/");
    EXPECT_EQ(FolderPart("/a/b/c.jpg"), "/a/b/");
    EXPECT_EQ(FolderPart("c.jpg"), "");
}
