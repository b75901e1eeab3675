/*
 * Tests IniReadString and IniWriteString on real files in scratch folders. A missing file, section
 * or key falls back to the default, and values read back exactly as written. Names match without
 * regard to case, and the first match counts. A write changes only its own line, and refuses names
 * and values that cannot stand in one line. The file is replaced atomically, keeping its mode and
 * link, and is left untouched when a write fails or the path is not a small regular file.
 */
#include "util/IniFile.h"

#include "support/ScratchDesktop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace kivUtil;
using testsupport::ReadText;
using testsupport::ScratchDir;
using testsupport::WriteText;

namespace fs = std::filesystem;

namespace {

// Starts with a UTF-8 byte order mark and a comment, and uses CRLF line ends. It has blanks around
// a key and its value, a quoted value and an empty one, and two sections whose names differ only
// in case, so the tests can check which one counts.
const std::string kHandWritten =
    "\xEF\xBB\xBF; settings of Lumitag\r\n"
    "[Other]\r\n"
    "language=7\r\n"
    "\r\n"
    "[options]\r\n"
    "  Language = 1 \r\n"
    "; a comment=with an equals sign\r\n"
    "quoted=\"  padded  \"\r\n"
    "empty=\r\n"
    "\r\n"
    "[Options]\r\n"
    "language=9\r\n";

}  // namespace

// The folders of the path do not exist yet, so the first write also creates them. A new file uses
// LF and ends with a line end.
TEST(IniFile, AMissingFileGivesTheDefaultAndTheFirstWriteCreatesIt)
{
    ScratchDir dir;
    const std::string path = dir.file("config/lumitag/lumitag.ini");
    EXPECT_EQ(IniReadString(path, "Options", "language", "default"), "default");
    ASSERT_TRUE(IniWriteString(path, "Options", "language", "1"));
    EXPECT_EQ(ReadText(path), "[Options]\nlanguage=1\n");
    EXPECT_EQ(IniReadString(path, "Options", "language", "default"), "1");
    EXPECT_EQ(IniReadString(path, "Options", "missing", "default"), "default");
    EXPECT_EQ(IniReadString(path, "Missing", "language", "default"), "default");
}

// Each value is written over the previous one in the same key and must read back byte for byte,
// including blanks at either end, lone quotes, comment signs, brackets and a 5001-character value.
TEST(IniFile, ValuesReadBackExactlyAsWritten)
{
    ScratchDir dir;
    const std::string path = dir.file("lumitag.ini");
    const std::vector<std::string> values = {
        "", "plain", " leading", "trailing ", "  both  ", "\t", "\"quoted\"", "\"", "\"\"", "\"half",
        "a=b=c", "; not a comment", "# nor this", "[not a section]", "/home/me/Été à Noël/;/tmp/;",
        "tab\tinside", std::string(5000, 'x') + "é",
    };
    for (const auto& value : values) {
        ASSERT_TRUE(IniWriteString(path, "Options", "value", value)) << value;
        EXPECT_EQ(IniReadString(path, "Options", "value", "default"), value);
    }
}

// [options] comes before [Options], so the first case-insensitive match gives "1", not "9". "
// Language = 1 " reads as "1", so blanks around the key and the value are dropped. Comment lines
// give no key, even one that holds "=".
TEST(IniFile, NamesIgnoreCaseAndTheFirstSectionAndKeyCount)
{
    ScratchDir dir;
    const std::string path = dir.file("lumitag.ini");
    WriteText(path, kHandWritten);
    const struct {
        std::string section, key, expected;
    } cases[] = {
        {"Options", "language", "1"},
        {"OPTIONS", "LANGUAGE", "1"},
        {"other", "Language", "7"},
        {"Options", "quoted", "  padded  "},
        {"Options", "empty", ""},
        {"Options", "; a comment", "default"},
        {"Options", "settings of Lumitag", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniReadString(path, c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
}

// Each case starts from kHandWritten. The changed line keeps the key's spelling and indentation
// but loses the blanks around the value. A new key goes after the section's last key line and
// before its blank line. A new section goes at the end, in the file's CRLF, and " x" is quoted to
// keep its leading blank.
TEST(IniFile, AWriteChangesOneLineAndKeepsEveryOther)
{
    ScratchDir dir;
    const std::string path = dir.file("lumitag.ini");
    const struct {
        std::string section, key, value, expected;
    } cases[] = {
        {"OPTIONS", "language", "0",
         "\xEF\xBB\xBF; settings of Lumitag\r\n[Other]\r\nlanguage=7\r\n\r\n[options]\r\n  Language =0\r\n"
         "; a comment=with an equals sign\r\nquoted=\"  padded  \"\r\nempty=\r\n\r\n[Options]\r\nlanguage=9\r\n"},
        {"Options", "last_dirs", "/a/;/b/",
         "\xEF\xBB\xBF; settings of Lumitag\r\n[Other]\r\nlanguage=7\r\n\r\n[options]\r\n  Language = 1 \r\n"
         "; a comment=with an equals sign\r\nquoted=\"  padded  \"\r\nempty=\r\nlast_dirs=/a/;/b/\r\n\r\n"
         "[Options]\r\nlanguage=9\r\n"},
        {"Other", "language", "8",
         "\xEF\xBB\xBF; settings of Lumitag\r\n[Other]\r\nlanguage=8\r\n\r\n[options]\r\n  Language = 1 \r\n"
         "; a comment=with an equals sign\r\nquoted=\"  padded  \"\r\nempty=\r\n\r\n[Options]\r\nlanguage=9\r\n"},
        {"New", "key", " x", kHandWritten + "[New]\r\nkey=\" x\"\r\n"},
    };
    for (const auto& c : cases) {
        WriteText(path, kHandWritten);
        ASSERT_TRUE(IniWriteString(path, c.section, c.key, c.value)) << c.section << "/" << c.key;
        EXPECT_EQ(ReadText(path), c.expected) << c.section << "/" << c.key;
    }
    // A file with no final line end gets one before the new section is added.
    WriteText(path, "[Options]\nlanguage=1");
    ASSERT_TRUE(IniWriteString(path, "Extra", "a", "b"));
    EXPECT_EQ(ReadText(path), "[Options]\nlanguage=1\n[Extra]\na=b\n");
}

// Each case starts from the same two lines and must leave them byte for byte. Refused: a line
// break or NUL in any part, "=" in a key, a key starting with "[" or ";", a blank key, an empty
// section name and "]" in a section name.
TEST(IniFile, RefusesWhatCannotStandInALineAndChangesNothing)
{
    ScratchDir dir;
    const std::string path = dir.file("lumitag.ini");
    const std::string before = "[Options]\nlanguage=1\n";
    const struct {
        std::string section, key, value;
    } cases[] = {
        {"Options", "language", "1\n[Evil]\nkey=x"},
        {"Options", "language", "a\rb"},
        {"Options", "language", std::string("a\0b", 3)},
        {"Opt\nions", "language", "1"},
        {"Options", "lang\nuage", "1"},
        {"Options", "lang=uage", "1"},
        {"Options", "[language", "1"},
        {"Options", ";language", "1"},
        {"Options", " ", "1"},
        {"", "language", "1"},
        {"Opt]ions", "language", "1"},
    };
    for (const auto& c : cases) {
        WriteText(path, before);
        EXPECT_FALSE(IniWriteString(path, c.section, c.key, c.value)) << c.section << "/" << c.key << "/" << c.value;
        EXPECT_EQ(ReadText(path), before);
    }
}

// The write goes through the link: the link itself stays, the target gets the new text and keeps
// its 0600 mode, and no temporary file is left beside it.
TEST(IniFile, ReplacesTheFileAtomicallyAndKeepsItsModeAndLink)
{
    ScratchDir dir;
    const std::string target = dir.file("real/lumitag.ini");
    WriteText(target, "[Options]\nlanguage=1\n");
    ::chmod(target.c_str(), 0600);
    const std::string link = dir.file("lumitag.ini");
    fs::create_symlink(target, link);

    ASSERT_TRUE(IniWriteString(link, "Options", "language", "0"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(target), "[Options]\nlanguage=0\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testsupport::FolderEntries(dir.file("real")), std::vector<std::string>{"lumitag.ini"});
}

// With a 64-byte size limit the new text cannot be written in full. The old file must stay as it
// was, with no temporary file left in the folder.
TEST(IniFile, AFailedWriteLeavesTheFileAsItWas)
{
    ScratchDir dir;
    const std::string path = dir.file("lumitag.ini");
    const std::string before = "[Options]\nlanguage=1\n";
    WriteText(path, before);
    {
        testsupport::ScopedFileSizeLimit limit(64);
        EXPECT_FALSE(IniWriteString(path, "Options", "last_dirs", std::string(1000, 'x')));
    }
    EXPECT_EQ(ReadText(path), before);
    EXPECT_EQ(testsupport::FolderEntries(dir.path()), std::vector<std::string>{"lumitag.ini"});

    // A path that cannot be read as a file is not replaced by one.
    fs::create_directory(dir.file("folder.ini"));
    EXPECT_FALSE(IniWriteString(dir.file("folder.ini"), "Options", "language", "1"));
    EXPECT_TRUE(fs::is_directory(dir.file("folder.ini")));
    EXPECT_EQ(IniReadString(dir.file("folder.ini"), "Options", "language", "default"), "default");
}

TEST(IniFile, AFileThatCannotBeWrittenIsLeftAlone)
{
    // Root ignores permission bits, so the refusals below could not be seen.
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which may write any file: skipping";
    ScratchDir dir;
    const std::string path = dir.file("lumitag.ini");
    WriteText(path, "[Options]\nlanguage=1\n");
    ::chmod(path.c_str(), 0444);
    // Mode 0444 is readable but not writable: the write fails and the old value still reads back.
    EXPECT_FALSE(IniWriteString(path, "Options", "language", "0"));
    EXPECT_EQ(IniReadString(path, "Options", "language", ""), "1");
    ::chmod(path.c_str(), 0200);
    // Mode 0200 is writable but not readable, and the write fails here too.
    EXPECT_FALSE(IniWriteString(path, "Options", "language", "0"));
    ::chmod(path.c_str(), 0600);
    // The mode is given back first, so that ReadText can check the bytes are unchanged.
    EXPECT_EQ(ReadText(path), "[Options]\nlanguage=1\n");
}

// Only a small regular file is an INI file: a FIFO, a link to a device or a
// huge file reads as a missing file at once, and is never replaced.
TEST(IniFile, AnythingButASmallRegularFileReadsAsMissing)
{
    ScratchDir dir;
    const std::string fifo = dir.file("fifo.ini");
    const std::string zero = dir.file("zero.ini");
    const std::string huge = dir.file("huge.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // /dev/zero never ends if read to its end.
    fs::create_symlink("/dev/zero", zero);
    WriteText(huge, "[Options]\nlanguage=1\n");
    // Padded with zero bytes to 2 MiB; it still starts with a valid section, yet must read as
    // missing.
    fs::resize_file(huge, 2 * 1024 * 1024);
    for (const std::string& path : {fifo, zero, huge}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(IniReadString(path, "Options", "language", "default"), "default");
        EXPECT_FALSE(IniWriteString(path, "Options", "language", "1"));
    }
    // None was replaced: each keeps its kind, and the large file keeps its size.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(zero));
    EXPECT_EQ(fs::file_size(huge), 2u * 1024 * 1024);
}
