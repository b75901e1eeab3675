/*
 * Google Test cases for the kivUtil platform helpers: user names from the account database, the
 * French-locale check, the user and program folders, folder listing, case-insensitive path
 * handling and the lookup of the program tied to a file type. Tests that change the environment,
 * home or current folder do so through ScratchDesktop, ScopedEnv and ScopedCurrentFolder objects
 * whose scope bounds the change. Expected values come from sources outside the code under test
 * where they can, such as getent, /proc/self/exe and the shell's command -v.
 */
#include "util/kivUtil.h"

#include "support/ScratchDesktop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace kivUtil;
using testsupport::ScopedEnv;
using testsupport::ScratchDesktop;
using testsupport::WriteProgram;
using testsupport::ScratchDir;
using testsupport::WriteText;

namespace fs = std::filesystem;

namespace {

// Strips only trailing newlines and spaces, so that a command's output can be compared with a
// function result; leading blanks and inner text stay, and an empty string comes back empty.
std::string TrimEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

TEST(UserNames, FullNameFromGecosStopsAtTheFirstComma)
{
    // Each case pairs a GECOS field with the full name expected. The name is the text before the
    // first comma, so it is empty when the field starts with a comma or is empty, and it is also
    // empty for a null pointer.
    const struct {
        const char* gecos;
        std::string expected;
    } cases[] = {
        {"Jean Dupont,Bureau 12,555-1234,", "Jean Dupont"},
        {"Hélène Noël", "Hélène Noël"},
        {",Room 1", ""},
        {"", ""},
        {nullptr, ""},
    };
    // The message names the failing input; a null pointer is shown as (null), because streaming a
    // null char pointer is undefined.
    for (const auto& c : cases)
        EXPECT_EQ(FullNameFromGecos(c.gecos), c.expected) << (c.gecos ? c.gecos : "(null)");
}

TEST(UserNames, ComeFromTheAccountOfTheProcessUser)
{
    // The reference comes from getent for the real user id, not from the code under test; a status
    // of 0 means the account was found.
    const auto entry = testsupport::RunCommand({"getent", "passwd", std::to_string(getuid())});
    ASSERT_EQ(entry.status, 0);
    const std::string line = TrimEnd(entry.output);
    std::vector<std::string> fields;
    // Splits the passwd line at every colon. The last field is taken when find returns npos, since
    // substr clamps the oversized length to the end. For example a:x:1:2:A B,,:/h:/bin/sh yields
    // seven fields, with fields[4] equal to A B,,.
    for (std::size_t start = 0;;) {
        const std::size_t colon = line.find(':', start);
        fields.push_back(line.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // A passwd line has the login name first and the GECOS field fifth, so at least five fields
    // are needed before fields[4] is indexed.
    ASSERT_GE(fields.size(), 5u);
    EXPECT_EQ(LoginUserName(), fields[0]);
    // The default user name is the GECOS field cut at its first comma, the same rule the previous
    // test checks on fixed inputs.
    EXPECT_EQ(DefaultUserName(), fields[4].substr(0, fields[4].find(',')));
}

TEST(SystemLanguage, FrenchWhenTheFirstSetLocaleVariableIsFrench)
{
    using V = std::optional<std::string>;
    // The cases check LC_ALL, then LC_MESSAGES, then LANG: the first one with a non-empty value
    // decides. It counts as French when it is fr alone or fr followed by _, . or @, so fra is not
    // French, and an empty LC_ALL passes the choice to LC_MESSAGES.
    const struct {
        V all, messages, lang;
        bool french;
    } cases[] = {
        {{}, {}, "fr_FR.UTF-8", true},
        {{}, {}, "fr_CA", true},
        {{}, {}, "fr", true},
        {{}, {}, "fr@euro", true},
        {{}, {}, "en_US.UTF-8", false},
        {{}, {}, "fra", false},
        {{}, {}, "C", false},
        {{}, {}, {}, false},
        {"en_GB.UTF-8", {}, "fr_FR.UTF-8", false},
        {"", "fr_BE.UTF-8", "en_US.UTF-8", true},
        {{}, "de_DE", "fr_FR", false},
    };
    for (const auto& c : cases) {
        // A new ScopedEnv is built inside each iteration, so every case sets all three variables
        // itself.
        ScopedEnv env{{"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}};
        EXPECT_EQ(SystemLanguageIsFrench(), c.french)
            << c.all.value_or("-") << " " << c.messages.value_or("-") << " " << c.lang.value_or("-");
    }
}

TEST(Folders, DesktopAndPicturesExistOrAreEmpty)
{
    // The scratch home starts without Desktop or Images folders, and both lookups give an empty
    // string until those folders exist.
    ScratchDesktop desktop;
    EXPECT_EQ(DesktopFolder(), "");
    EXPECT_EQ(PicturesFolder(), "");
    fs::create_directories(desktop.dir.file("Desktop"));
    fs::create_directories(desktop.dir.file("Images"));
    // The pictures folder is read from user-dirs.dirs with $HOME expanded, while the desktop
    // folder needs no such line here; both results carry a trailing slash.
    WriteText(desktop.dir.file("config/user-dirs.dirs"), "XDG_PICTURES_DIR=\"$HOME/Images\"\n");
    EXPECT_EQ(DesktopFolder(), desktop.dir.file("Desktop/"));
    EXPECT_EQ(PicturesFolder(), desktop.dir.file("Images/"));
    // The temporary folder lies under the scratch home, and the program files folder is the fixed
    // /usr/bin/.
    EXPECT_EQ(TempFolder(), desktop.dir.file("tmp/"));
    EXPECT_EQ(ProgramFilesFolder(), "/usr/bin/");
}

TEST(Folders, ProgramFolderHoldsTheRunningExecutable)
{
    // ProgramFolder must end in a slash and equal the folder of the running executable; canonical
    // follows links, so a linked test binary still matches.
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(fs::canonical("/proc/self/exe").parent_path().string() + "/", folder);
}

TEST(Folders, AbsoluteFolderResolvesAgainstTheProgramFolder)
{
    const std::string program = ProgramFolder();
    // Absolute inputs only gain a trailing slash when they lack one. Relative inputs, the empty
    // string included, are appended to ProgramFolder, which already ends in a slash, so
    // Photos/2004/ becomes the program folder plus Photos/2004/ with no doubled slash.
    const struct {
        std::string input, expected;
    } cases[] = {
        {"/Photos", "/Photos/"},
        {"/Photos/", "/Photos/"},
        {"/", "/"},
        {"Photos", program + "Photos/"},
        {"Photos/2004/", program + "Photos/2004/"},
        {"", program},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbsoluteFolder(c.input), c.expected) << c.input;
}

TEST(ListFolder, ListsTheEntriesTheMaskSelects)
{
    // The scratch folder holds a file, a hidden file, a folder, a link to the folder, a link to
    // the file and a dangling link, one of each kind the mask has to sort.
    ScratchDir dir;
    WriteText(dir.file("a.jpg"), "");
    WriteText(dir.file(".hidden"), "");
    fs::create_directory(dir.file("sub"));
    fs::create_directory_symlink(dir.file("sub"), dir.file("link-to-sub"));
    fs::create_symlink(dir.file("a.jpg"), dir.file("link-to-file"));
    fs::create_symlink(dir.file("missing"), dir.file("dangling"));

    // Both sides are compared as sorted lists, so the test does not depend on the order in which
    // ListFolder returns entries.
    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // ListFolder returns full paths, so each expected name is joined to the scratch folder before
    // sorting.
    const auto full = [&](std::vector<std::string> names) {
        for (auto& n : names)
            n = dir.file(n);
        return sorted(names);
    };
    // Links are classed by their target: the folder link counts as a folder and the file link as a
    // file. The dangling link, with nothing behind it, falls among the files, and hidden entries
    // appear under every mask.
    const struct {
        unsigned mask;
        std::vector<std::string> expected;
    } cases[] = {
        {lfAnyEntry, full({"a.jpg", ".hidden", "sub", "link-to-sub", "link-to-file", "dangling"})},
        {lfFolders, full({"sub", "link-to-sub"})},
        {lfFiles, full({"a.jpg", ".hidden", "link-to-file", "dangling"})},
    };
    for (const auto& c : cases) {
        // Starting from a stale entry shows that ListFolder replaces the vector's content instead
        // of appending to it.
        std::vector<std::string> entries{"stale"};
        EXPECT_TRUE(ListFolder(dir.path(), c.mask, entries));
        EXPECT_EQ(sorted(entries), c.expected) << "mask " << c.mask;
    }

    std::vector<std::string> entries{"stale"};
    // A folder that does not exist returns false and still leaves the vector empty.
    EXPECT_FALSE(ListFolder(dir.file("vanished"), lfAnyEntry, entries));
    EXPECT_TRUE(entries.empty());
}

TEST(ListFolder, ARelativeFolderIsTheProgramFolder)
{
    std::vector<std::string> entries;
    // An empty folder name is taken as the program folder, so the listing must contain the
    // canonical path of the running executable.
    ASSERT_TRUE(ListFolder("", lfFiles, entries));
    EXPECT_NE(std::find(entries.begin(), entries.end(), fs::canonical("/proc/self/exe").string()), entries.end());
}

TEST(RootPrefixLength, IgnoresCaseAndCountsThePathBytes)
{
    // The result is the number of path bytes the root covers when the path starts with the root,
    // compared without case, and 0 otherwise. The root's trailing slash must match, so /Pictures
    // alone gives 0, and an empty root gives 0. In UTF-8, /ÉTÉ/ takes 7 bytes: two slashes, T and
    // two 2-byte letters.
    const struct {
        std::string path, root;
        std::size_t expected;
    } cases[] = {
        {"/PICTURES/a.jpg", "/Pictures/", 10},
        {"/Pictures/a.jpg", "/Pictures/", 10},
        {"/Pictures", "/Pictures/", 0},
        {"/Other/a.jpg", "/Pictures/", 0},
        {"/ÉTÉ/a.jpg", "/été/", 7},
        {"/a.jpg", "", 0},
        {"/\xE9t\xE9/a", "/\xE9T\xE9/", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RootPrefixLength(c.path, c.root), c.expected) << c.path << " in " << c.root;
}

TEST(TrueCasePath, SpellsTheLastComponentAsStored)
{
    // The folders a and A exist side by side, so a case-insensitive lookup has two candidates; the
    // a and A/ cases show that an exact match wins.
    ScratchDir dir;
    fs::create_directory(dir.file("Photos"));
    WriteText(dir.file("Photos/IMG_0001.JPG"), "");
    fs::create_directory(dir.file("a"));
    fs::create_directory(dir.file("A"));
    // Only the last component is respelled as stored, and a trailing slash is kept. Earlier
    // components, .. included, stay as written, and a name with no match, or one under a missing
    // folder, comes back unchanged.
    const struct {
        std::string input, expected;
    } cases[] = {
        {"photos", "Photos"},
        {"PHOTOS/", "Photos/"},
        {"Photos/img_0001.jpg", "Photos/IMG_0001.JPG"},
        {"Photos", "Photos"},
        {"a", "a"},
        {"A/", "A/"},
        {"nothing", "nothing"},
        {"Photos/../photos", "Photos/../Photos"},
        {"missing/photos", "missing/photos"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrueCasePath(dir.path() + c.input), dir.path() + c.expected) << c.input;
    // A relative path is resolved against the current folder, and the result stays relative.
    testsupport::ScopedCurrentFolder inside(dir.path());
    EXPECT_EQ(TrueCasePath("photos"), "Photos");
}

TEST(FindAssociatedProgram, ResolvesTheDefaultJpegApplication)
{
    // xdg-mime is needed to record the association, so the test is skipped when it is not
    // installed.
    if (!testsupport::HaveProgram("xdg-mime"))
        GTEST_SKIP() << "xdg-mime not installed (package xdg-utils): skipping";
    ScratchDesktop desktop;
    EXPECT_EQ(FindAssociatedProgram("jpg"), "") << "no association yet";

    const std::string program = desktop.dir.file("bin/photo-viewer");
    WriteProgram(program);
    // The Exec value names the program by absolute path; the lookup keeps the first argument and
    // drops %f. The extension matches without case, and a full file path works as well as a bare
    // extension.
    desktop.AssociateJpeg("lumitag-viewer.desktop", program + " %f");
    EXPECT_EQ(FindAssociatedProgram("jpg"), program);
    EXPECT_EQ(FindAssociatedProgram("JPEG"), program);
    EXPECT_EQ(FindAssociatedProgram("txt"), "");
    WriteText(desktop.dir.file("photo.JPG"), "");
    EXPECT_EQ(FindAssociatedProgram(desktop.dir.file("photo.JPG")), program);
    // The lookup must leave nothing behind in the temporary folder.
    EXPECT_TRUE(fs::is_empty(desktop.dir.file("tmp"))) << "no file left in the temporary folder";

    const std::string onPath = desktop.dir.file("bin/viewer");
    WriteProgram(onPath);
    // With a bare name in Exec, the program is searched on PATH, which is set here to look in the
    // scratch bin folder first.
    ScopedEnv path{{"PATH", desktop.dir.file("bin") + ":/usr/bin:/bin"}};
    desktop.AssociateJpeg("viewer.desktop", "viewer %U");
    EXPECT_EQ(FindAssociatedProgram("jpg"), onPath);
    // An Exec program that does not exist gives an empty result, not the path as written.
    desktop.AssociateJpeg("missing-program.desktop", "/no/such/viewer %f");
    EXPECT_EQ(FindAssociatedProgram("jpg"), "");
}

TEST(FindAssociatedProgram, ProgramOfExecLineTakesTheFirstArgument)
{
    // Only the first argument of the Exec value counts, with double quotes removed and leading
    // blanks skipped, and only when it is an existing executable file. Otherwise, and for an empty
    // value, the result is empty.
    const struct {
        std::string exec, expected;
    } cases[] = {
        {"/bin/sh -c 'x' %f", "/bin/sh"},
        {"\"/bin/sh\" %f", "/bin/sh"},
        {"  /bin/sh", "/bin/sh"},
        {"/no/such/program %f", ""},
        {"no-such-program-of-lumitag %f", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramOfExecLine(c.exec), c.expected) << c.exec;
    // A bare name is looked up on PATH, and the shell's command -v gives the full path to expect.
    const auto sh = testsupport::RunCommand({"sh", "-c", "command -v sh"});
    EXPECT_EQ(ProgramOfExecLine("sh %f"), TrimEnd(sh.output));
}

TEST(TBoolSaver, RestoresTheSavedValueOnEveryExit)
{
    // TBoolSaver keeps the value the bool had at construction and writes it back when it goes out
    // of scope, including when an exception unwinds that scope; construction itself leaves the
    // bool unchanged.
    bool flag = false;
    {
        TBoolSaver guard(flag);
        flag = true;
    }
    EXPECT_FALSE(flag);
    try {
        TBoolSaver guard(flag);
        flag = true;
        throw std::runtime_error("leaves by an exception");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(flag);
    flag = true;
    {
        TBoolSaver guard(flag);
        EXPECT_TRUE(flag) << "construction does not change the bool";
        flag = false;
    }
    EXPECT_TRUE(flag);
}
