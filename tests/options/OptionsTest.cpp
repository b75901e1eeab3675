/*
 * Tests TGenericOptions, an INI-backed options base, through a sample subclass that has one option
 * of each kind. Also tests TLumitagOptions, whose keys live in section "Options". The tests cover
 * parsing and fallback on load, LoadOnly, saving in order while keeping foreign keys,
 * ResetToDefaults, and choosing between a file beside the program and one in the config folder.
 * ScratchUser gives each test its own directory, so TLumitagOptions resolves its file to Ini()
 * inside it. ScopedEnv sets environment variables for a single test.
 */
#include "options/Genericoptions.h"
#include "options/LumitagOptions.h"
#include "util/IniFile.h"
#include "util/kivUtil.h"

#include "support/ScratchDesktop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using testsupport::ReadText;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;
using testsupport::WriteText;

namespace fs = std::filesystem;

namespace {

using List = std::vector<std::string>;

// One option of each type, as a program would declare them.
class TSampleOptions : public TGenericOptions {
public:
    using TGenericOptions::TGenericOptions;

    std::string text;
    int number = 0;
    bool flag = false;
    List list;

protected:
    // Exchange is the one list of options, called with load and defaultsOnly. Save writes keys in
    // the order of these calls. Defaults are given as strings and parsed like stored text, so
    // "x;y" becomes {"x", "y"}.
    void Exchange(bool load, bool defaultsOnly) override
    {
        ExchangeString(text, "text", "default text", load, defaultsOnly);
        ExchangeInteger(number, "number", "42", load, defaultsOnly);
        ExchangeBool(flag, "flag", "1", load, defaultsOnly);
        ExchangeStringList(list, "list", "x;y", load, defaultsOnly);
    }
};

// A user of their own, with a pictures folder.
struct ScratchUser : testsupport::ScratchDesktop {
    // The Pictures folder supplies the default last_dirs entry that the first-run test expects.
    ScratchUser() { fs::create_directories(dir.file("Pictures")); }
    std::string Ini() const { return dir.file("config/lumitag/lumitag.ini"); }
};

// Keeps the part of each line before '=', or the whole line for a section header, so tests can
// compare key order without values. A last line without a newline is still counted. A trailing
// newline adds no empty entry.
std::vector<std::string> KeysInFile(const std::string& path)
{
    std::vector<std::string> lines;
    const std::string text = ReadText(path);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        lines.push_back(line.substr(0, line.find('=')));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace

TEST(GenericOptions, LoadReadsEachTypeAndFallsBackToTheDefault)
{
    ScratchDir dir;
    const std::string ini = dir.file("sample.ini");
    // Each row stores one text under all four keys. The integer reads a leading number after
    // spaces (" 12abc" gives 12) and falls back to 42 for "word" or a value beyond int. The flag
    // is false only for "0". The list splits on ';', keeping inner empty items but dropping one
    // trailing empty item, so "a;" gives {"a"} and ";" gives {""}. The lowest int is written as
    // -2147483647 - 1 because 2147483648 is not an int literal.
    const struct {
        std::string stored;  // "-" for a missing key
        std::string text;
        int number;
        bool flag;
        List list;
    } cases[] = {
        {"-", "default text", 42, true, {"x", "y"}},
        {"", "", 42, true, {}},
        {"a;;b", "a;;b", 42, true, {"a", "", "b"}},
        {"a;", "a;", 42, true, {"a"}},
        {";", ";", 42, true, {""}},
        {" 12abc", " 12abc", 12, true, {" 12abc"}},
        {"-7", "-7", -7, true, {"-7"}},
        {"+5", "+5", 5, true, {"+5"}},
        {"0", "0", 0, false, {"0"}},
        {"2", "2", 2, true, {"2"}},
        {"word", "word", 42, true, {"word"}},
        {"99999999999", "99999999999", 42, true, {"99999999999"}},
        {"-2147483648", "-2147483648", -2147483647 - 1, true, {"-2147483648"}},
    };
    for (const auto& c : cases) {
        WriteText(ini, "[Section]\n");
        // With "-", the file holds only the section header, so every key takes its default.
        if (c.stored != "-") {
            for (const char* key : {"text", "number", "flag", "list"})
                ASSERT_TRUE(kivUtil::IniWriteString(ini, "Section", key, c.stored));
        }
        TSampleOptions options("sample.ini", "Section", ini);
        // modified is set first to show that Load clears it.
        options.modified = true;
        options.Load();
        EXPECT_EQ(options.text, c.text) << c.stored;
        EXPECT_EQ(options.number, c.number) << c.stored;
        EXPECT_EQ(options.flag, c.flag) << c.stored;
        EXPECT_EQ(options.list, c.list) << c.stored;
        EXPECT_FALSE(options.modified);
    }
}

// One option read alone, stored or missing: the others keep their values
// and their defaults (which may ask the system) are never computed.
TEST(GenericOptions, LoadOnlyReadsOneOptionAndComputesNoOtherDefault)
{
    ScratchDir dir;
    const std::string ini = dir.file("sample.ini");
    // Binds a second key, "computed", to the same text field. Its default is a lambda that counts
    // its calls. LoadOnly("flag") must neither call it nor change text.
    class TCountingOptions : public TSampleOptions {
    public:
        using TSampleOptions::TSampleOptions;
        int computed = 0;

    protected:
        void Exchange(bool load, bool defaultsOnly) override
        {
            TSampleOptions::Exchange(load, defaultsOnly);
            ExchangeString(text, "computed", TDefaultText([this] { return std::to_string(++computed); }), load,
                           defaultsOnly);
        }
    };
    for (const bool stored : {true, false}) {
        WriteText(ini, stored ? "[Section]\nflag=0\ntext=stored\n" : "[Section]\ntext=stored\n");
        TCountingOptions options("sample.ini", "Section", ini);
        options.text = "kept";
        // flag starts opposite to the expected result so the check proves LoadOnly wrote it.
        // Stored "0" gives false, and a missing key gives the default "1", which is true.
        options.flag = stored;  // the opposite of what the load gives
        options.LoadOnly("flag");
        EXPECT_EQ(options.flag, !stored) << stored;  // "0" stored; the default "1" when missing
        EXPECT_EQ(options.text, "kept");
        EXPECT_EQ(options.computed, 0);
        // On a full load, text first reads "stored" and then takes the computed default "1" from
        // the missing "computed" key, so the counter becomes 1.
        options.Load();
        EXPECT_EQ(options.computed, 1) << "a full load still computes it";
    }
}

TEST(GenericOptions, SaveWritesEveryOptionInOrderAndKeepsOtherKeys)
{
    ScratchDir dir;
    const std::string ini = dir.file("sample.ini");
    // The file has a comment before any section, an unknown key in Section, and a same-named key
    // in [Other]. Save keeps all of them. It adds Section's keys after the unknown one in Exchange
    // order and leaves [Other] untouched.
    WriteText(ini, "; mine\n[Section]\nunknown=kept\n[Other]\ntext=other\n");
    TSampleOptions options("sample.ini", "Section", ini);
    options.text = "Été à Noël";
    options.number = -3;
    options.flag = false;
    // An empty list is saved as an empty value, "list=".
    options.list = {};
    options.modified = true;
    options.Save();
    EXPECT_FALSE(options.modified);
    EXPECT_EQ(ReadText(ini),
              "; mine\n[Section]\nunknown=kept\ntext=Été à Noël\nnumber=-3\nflag=0\nlist=\n[Other]\ntext=other\n");

    // The second Save updates the existing keys. Reloading proves that non-ASCII text and a list
    // with an empty middle item come back unchanged.
    options.list = {"/a/", "", "/b/"};
    options.flag = true;
    options.Save();
    TSampleOptions reread("sample.ini", "Section", ini);
    reread.Load();
    EXPECT_EQ(reread.text, "Été à Noël");
    EXPECT_EQ(reread.number, -3);
    EXPECT_TRUE(reread.flag);
    EXPECT_EQ(reread.list, (List{"/a/", "", "/b/"}));
}

TEST(GenericOptions, ResetToDefaultsNeitherReadsTheFileNorClearsModified)
{
    ScratchDir dir;
    const std::string ini = dir.file("sample.ini");
    WriteText(ini, "[Section]\ntext=stored\nnumber=7\nflag=0\nlist=s\n");
    TSampleOptions options("sample.ini", "Section", ini);
    options.modified = true;
    // Only the Exchange defaults are applied. modified stays true and the file keeps its exact
    // bytes.
    options.ResetToDefaults();
    EXPECT_EQ(options.text, "default text");
    EXPECT_EQ(options.number, 42);
    EXPECT_TRUE(options.flag);
    EXPECT_EQ(options.list, (List{"x", "y"}));
    EXPECT_TRUE(options.modified);
    EXPECT_EQ(ReadText(ini), "[Section]\ntext=stored\nnumber=7\nflag=0\nlist=s\n");
}

TEST(GenericOptions, TheFileBesideTheProgramWinsOnlyWhenItExists)
{
    // Skipped when the test program's folder is not writable. The process id in the name keeps
    // parallel runs apart.
    if (::access(kivUtil::ProgramFolder().c_str(), W_OK) != 0)
        GTEST_SKIP() << "cannot write beside the test program: skipping";
    ScratchUser user;
    const std::string name = "options-test-" + std::to_string(::getpid()) + ".ini";
    const std::string beside = kivUtil::ProgramFolder() + name;
    const std::string inConfig = user.dir.file("config/lumitag/" + name);

    // Without a path argument the file is resolved. It stays in the config folder while nothing of
    // that name exists beside the program.
    TSampleOptions first(name, "Section");
    EXPECT_EQ(first.IniPath(), inConfig);
    first.Load();
    EXPECT_EQ(first.text, "default text");
    first.Save();
    EXPECT_EQ(kivUtil::IniReadString(inConfig, "Section", "number", ""), "42");

    // Once a file beside the program exists, a new object chooses it. RemoveAtEnd deletes that
    // file when the test's scope ends. Saving then changes only that file, and the config file
    // keeps 42.
    WriteText(beside, "[Section]\ntext=beside\n");
    struct RemoveAtEnd {
        std::string path;
        ~RemoveAtEnd() { std::remove(path.c_str()); }
    } removeBeside{beside};
    TSampleOptions second(name, "Section");
    EXPECT_EQ(second.IniPath(), beside);
    second.Load();
    EXPECT_EQ(second.text, "beside");
    second.number = 5;
    second.Save();
    EXPECT_EQ(kivUtil::IniReadString(beside, "Section", "number", ""), "5");
    EXPECT_EQ(kivUtil::IniReadString(inConfig, "Section", "number", ""), "42");
}

TEST(LumitagOptions, ConstructionSetsEverythingEmptyAndReadsNothing)
{
    ScratchUser user;
    // Stored values exist, yet the constructor reads none of them. Every field stays empty, zero
    // or false until Load.
    WriteText(user.Ini(), "[Options]\nlanguage=1\ndefault_artist=stored\n");
    TLumitagOptions options;
    EXPECT_EQ(options.IniPath(), user.Ini());
    EXPECT_TRUE(options.last_dirs.empty());
    EXPECT_EQ(options.default_artist, "");
    EXPECT_EQ(options.language, 0);
    EXPECT_EQ(options.default_description_option, 0);
    EXPECT_FALSE(options.remove_accentuated_letters);
    EXPECT_TRUE(options.last_formats.empty());
    EXPECT_EQ(options.external_editor, "");
    EXPECT_FALSE(options.modified);
}

TEST(LumitagOptions, AFirstRunTakesTheDefaultsAndTheFirstSaveWritesEveryKeyInOrder)
{
    // With no file, Load takes every default and writes nothing. The defaults include the Pictures
    // folder with a trailing slash, the system user name and three formats. The first Save writes
    // the header and then the keys in Exchange order. firstDescription is not among the keys.
    ScratchUser user;
    TLumitagOptions options;
    options.Load();
    EXPECT_EQ(options.last_dirs, List{user.dir.file("Pictures/")});
    EXPECT_EQ(options.default_artist, kivUtil::DefaultUserName());
    EXPECT_EQ(options.default_user_comment, "");
    EXPECT_EQ(options.last_description, "");
    EXPECT_EQ(options.default_format, "");
    EXPECT_EQ(options.language, 0);
    EXPECT_EQ(options.default_description_option, 1);
    EXPECT_EQ(options.focus_action_option, 0);
    EXPECT_TRUE(options.remove_accentuated_letters);
    EXPECT_FALSE(options.remove_spaces);
    EXPECT_EQ(options.last_formats, (List{"%Y-%M2-%D2.%ND2.%I", "%N2.%I", "%U - %I - %D %M %y2"}));
    EXPECT_EQ(options.external_editor, "");
    EXPECT_FALSE(options.change_file_date);
    EXPECT_TRUE(options.write_xmp_iptc_captions);
    EXPECT_EQ(options.firstDescription, "");

    EXPECT_FALSE(fs::exists(user.Ini())) << "loading writes nothing";
    options.Save();
    EXPECT_EQ(KeysInFile(user.Ini()),
              (std::vector<std::string>{"[Options]", "last_dirs", "default_artist", "default_user_comment",
                                        "last_description", "default_format", "language",
                                        "default_description_option", "focus_action_option",
                                        "remove_accentuated_letters", "remove_spaces", "last_formats",
                                        "external_editor", "change_file_date", "write_xmp_iptc_captions"}));
}

TEST(LumitagOptions, DefaultsFollowTheSystemButStoredValuesWin)
{
    ScratchUser user;
    // A French LANG makes the language default 1, and ResetToDefaults computes it the same way.
    // With Pictures removed, last_dirs gets no entry. A stored 0 wins on the next Load.
    ScopedEnv french{{"LANG", "fr_FR.UTF-8"}};
    fs::remove(user.dir.file("Pictures"));
    TLumitagOptions options;
    options.Load();
    EXPECT_EQ(options.language, 1);
    EXPECT_TRUE(options.last_dirs.empty()) << "no pictures folder, no entry";
    options.ResetToDefaults();
    EXPECT_EQ(options.language, 1);

    WriteText(user.Ini(), "[Options]\nlanguage=0\n");
    options.Load();
    EXPECT_EQ(options.language, 0);
}

TEST(LumitagOptions, TheExternalEditorDefaultsToTheJpegProgram)
{
    // The JPEG program is associated through xdg-mime. The default editor is the program path
    // without the " %f" argument.
    if (!testsupport::HaveProgram("xdg-mime"))
        GTEST_SKIP() << "xdg-mime not installed (package xdg-utils): skipping";
    ScratchUser user;
    const std::string program = user.dir.file("bin/viewer");
    testsupport::WriteProgram(program);
    user.AssociateJpeg("viewer.desktop", program + " %f");
    TLumitagOptions options;
    options.Load();
    EXPECT_EQ(options.external_editor, program);
}

TEST(LumitagOptions, EveryStoredOptionComesBackAfterSaveAndLoad)
{
    ScratchUser user;
    TLumitagOptions saved;
    // The values cover non-ASCII text, surrounding spaces and quotes. firstDescription is not
    // saved, so it comes back empty.
    saved.last_dirs = {"/photos/Été/", "/tmp/"};
    saved.default_artist = " Jean Dupont ";
    saved.default_user_comment = "Noël";
    saved.last_description = "\"quoted\"";
    saved.default_format = "%Y";
    saved.language = 1;
    saved.default_description_option = 3;
    saved.focus_action_option = 2;
    saved.remove_accentuated_letters = false;
    saved.remove_spaces = true;
    saved.last_formats = {"%N2.%I"};
    saved.external_editor = "/usr/bin/gimp";
    saved.change_file_date = true;
    saved.write_xmp_iptc_captions = false;
    saved.firstDescription = "memory only";
    saved.Save();

    TLumitagOptions loaded;
    loaded.Load();
    EXPECT_EQ(loaded.last_dirs, saved.last_dirs);
    EXPECT_EQ(loaded.default_artist, saved.default_artist);
    EXPECT_EQ(loaded.default_user_comment, saved.default_user_comment);
    EXPECT_EQ(loaded.last_description, saved.last_description);
    EXPECT_EQ(loaded.default_format, saved.default_format);
    EXPECT_EQ(loaded.language, 1);
    EXPECT_EQ(loaded.default_description_option, 3);
    EXPECT_EQ(loaded.focus_action_option, 2);
    EXPECT_FALSE(loaded.remove_accentuated_letters);
    EXPECT_TRUE(loaded.remove_spaces);
    EXPECT_EQ(loaded.last_formats, saved.last_formats);
    EXPECT_EQ(loaded.external_editor, saved.external_editor);
    EXPECT_TRUE(loaded.change_file_date);
    EXPECT_FALSE(loaded.write_xmp_iptc_captions);
    EXPECT_EQ(loaded.firstDescription, "");
}

TEST(LumitagOptions, TheAccessorReturnsOneInstance)
{
    ScratchUser user;
    // Both calls must give the same object. After construction it is not marked modified.
    TLumitagOptions& options = LumitagOptions();
    EXPECT_EQ(&options, &LumitagOptions());
    EXPECT_FALSE(options.modified);
}
