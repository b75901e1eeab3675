// The context-menu entries without a window: names, quoting, writing,
// removing, and what the desktop's tools make of them.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "ShellTestSupport.h"
#include "app/ShellRegistration.h"
#include "localisation/Kivlocal.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using lumitag::ShellKey;
using lumitag::ShellRegistration;
using namespace testsupport;
using namespace shelltest;

namespace {

// The verbs ShellVerbName gives for languages 0 and 1; the tests reuse them as the verb part of
// every entry name.
const std::string kEnglishVerb = "See in Lumitag";
const std::string kFrenchVerb = "Voir dans Lumitag";

// The files below a folder, relative to it.
std::set<std::string> FilesBelow(const std::string& folder)
{
    // Only non-directory entries count, so folders left empty after a removal are not reported; a
    // missing folder gives an empty set instead of an error from the iterator.
    std::set<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

bool IsExecutable(const std::string& path)
{
    // Only the owner's execute bit is checked, the bit WriteRecorder sets.
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

std::string TextOf(const std::string& path)
{
    std::ifstream in(path);
    // A file that cannot be opened yields "", so a missing file and an empty one read the same.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes an executable script that records its working folder and its
// arguments, one a line.
void WriteRecorder(const std::string& path, const std::string& output)
{
    // Lines go to a ".part" file that is renamed when complete, so WaitForFile, which waits only
    // for the final name, never reads half-written output. The first line is the working folder
    // and each later line one argument.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" << output << ".part'\n"
                        << "mv '" << output << ".part' '" << output << "'\n";
    // owner_all gives the owner read, write and execute, enough for sh and the launchers to run
    // the script.
    fs::permissions(path, fs::perms::owner_all);
}

std::string WaitForFile(const std::string& path)
{
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms for at most 5 seconds; after a timeout TextOf returns "" and the caller's
    // comparison fails instead of hanging.
    while (!fs::exists(path) && timer.elapsed() < 5000)
        QThread::msleep(20);
    return TextOf(path);
}

// Sets an environment variable for the scope.
class ScopedEnv {
public:
    // Only the pointer to name is kept, so name must outlive the object, which string literals do;
    // the old value is remembered for the destructor.
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            saved_ = old;
            hadValue_ = true;
        }
        setenv(name, value.c_str(), 1);
    }
    // Puts back the earlier value, or removes the variable if there was none, so settings do not
    // leak into later tests; copying is deleted so this runs once per variable.
    ~ScopedEnv() { hadValue_ ? setenv(name_, saved_.c_str(), 1) : unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string saved_;
    bool hadValue_ = false;
};

// The value of key in group of a key file, with the escapes of string values
// undone unless told otherwise.
std::string KeyFileValue(const std::string& path, const std::string& group, const std::string& key,
                         bool unescape = true)
{
    // A line starting with '[' switches the group, and only a line beginning exactly with key and
    // '=' matches, so "Exec" never matches a key such as "ExecX". The first match wins, and no
    // match returns "", the same as an empty value.
    std::ifstream in(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[" + group + "]";
            continue;
        }
        if (!inGroup || line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        // Raw values are for copying an Exec into another key file, where its escapes must stay as
        // written.
        if (!unescape)
            return line.substr(key.size() + 1);
        std::string value;
        for (std::size_t i = key.size() + 1; i < line.size(); ++i) {
            // \s, \n, \t and \r become their characters and any other escaped character stands for
            // itself, so "a\sb\\c" gives "a b\c"; a backslash ending the line is kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
            } else {
                value += line[i];
            }
        }
        return value;
    }
    return {};
}

TEST(ShellNames, VerbFollowsTheLanguage)
{
    // The test switches back to language 0 at the end so later tests see the English verb.
    SetCurrentLanguage(0);
    EXPECT_EQ(lumitag::ShellVerbName(), kEnglishVerb);
    SetCurrentLanguage(1);
    EXPECT_EQ(lumitag::ShellVerbName(), kFrenchVerb);
    SetCurrentLanguage(0);
}

TEST(ShellNames, EveryKeyHasAFileOfItsOwn)
{
    // The key path joins the key's class, "shell", the verb and "Command" with backslashes;
    // EntryBaseName turns each backslash into a dot and each space into "_20", so "See in Lumitag"
    // becomes "See_20in_20Lumitag".
    EXPECT_EQ(lumitag::ShellCommandKeyPath(ShellKey::Folder, kEnglishVerb), "Directory\\shell\\See in Lumitag\\Command");
    EXPECT_EQ(lumitag::ShellCommandKeyPath(ShellKey::JpegFile, kEnglishVerb), "jpegfile\\shell\\See in Lumitag\\Command");
    EXPECT_EQ(lumitag::EntryBaseName("Directory\\shell\\See in Lumitag\\Command"),
              "org.example.lumitag.Directory.shell.See_20in_20Lumitag.Command");

    // Verbs that a plain "spaces to underscores" would merge stay apart, and
    // a verb beginning with a digit still gives a valid name element.
    std::set<std::string> names;
    // Six verbs times two keys must give twelve distinct names made only of letters, digits, dots
    // and underscores, and the search for ".3" checks that the verb "3 Voir" starts no element
    // with a digit.
    const std::string verbs[] = {kEnglishVerb, kFrenchVerb, "See_in Lumitag", "See in Lumitag.", "3 Voir", "Éditer"};
    for (const auto& verb : verbs) {
        for (const ShellKey key : {ShellKey::Folder, ShellKey::JpegFile}) {
            const std::string name = lumitag::EntryBaseName(lumitag::ShellCommandKeyPath(key, verb));
            EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._"),
                      std::string::npos)
                << name;
            EXPECT_EQ(name.find(".3"), std::string::npos) << name;
            names.insert(name);
        }
    }
    EXPECT_EQ(names.size(), std::size(verbs) * 2);
}

TEST(ShellNames, ExecQuotesTheProgramAsDesktopEntriesRequire)
{
    struct Case {
        std::string program;
        std::string exec;
    };
    // Each expected value is the Exec as written in the key file. The program is double-quoted,
    // with a backslash before each ", $, ` and \, and the key-file escaping then doubles each
    // backslash, so a"b becomes a\\"b. "%" is doubled, newline and tab are written as \n and \t,
    // and " %f" follows. An empty path, a control character or bytes that are not UTF-8 give "",
    // meaning no Exec can be written.
    const Case cases[] = {
        {"/usr/bin/lumitag", R"("/usr/bin/lumitag" %f)"},
        {"/opt/my apps/lumitag", R"("/opt/my apps/lumitag" %f)"},
        {"/opt/a\"b", R"("/opt/a\\"b" %f)"},
        {"/opt/a$b`c", R"("/opt/a\\$b\\`c" %f)"},
        {"/opt/a\\b", R"("/opt/a\\\\b" %f)"},
        {"/opt/100%", R"("/opt/100%%" %f)"},
        {"/opt/it's;#~", R"("/opt/it's;#~" %f)"},
        {"/opt/été", R"("/opt/été" %f)"},
        {"/opt/a\nb\tc", R"("/opt/a\nb\tc" %f)"},
        {"", ""},
        {"/opt/a\x01z", ""},
        {"/opt/\xE9t\xE9", ""},  // Latin-1 bytes, not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumitag::ExecValueFor(c.program), c.exec) << c.program;
}

class ShellRegistrationTest : public ::testing::Test {
protected:
    // The trailing slash lets tests append relative paths to Data() directly.
    std::string Data() const { return scratch.file("data/"); }
    std::string Program() const { return scratch.file("bin/lumitag"); }
    // A new ShellRegistration is built on every call from the scratch data folder and program
    // path.
    ShellRegistration Registration() const { return ShellRegistration(Data(), Program()); }
    // The entry files the two keys would use for a verb, relative to the data folder, whether or
    // not they exist yet.
    std::set<std::string> EntriesOf(const std::string& verb) const
    {
        std::set<std::string> files;
        for (const ShellKey key : {ShellKey::Folder, ShellKey::JpegFile})
            for (const auto& file : Registration().EntryFiles(key, verb))
                files.insert(fs::relative(file.path, Data()).string());
        return files;
    }
    ScratchDir scratch;
};

TEST_F(ShellRegistrationTest, EachFileManagerGetsItsEntryForEachKey)
{
    const std::string base = "org.example.lumitag.Directory.shell.See_20in_20Lumitag.Command";
    const std::string jpegBase = "org.example.lumitag.jpegfile.shell.See_20in_20Lumitag.Command";
    // KDE and FileManager-Actions get a .desktop file per key and Nemo a .nemo_action per key,
    // while GNOME Files gets one script named after the verb itself.
    EXPECT_EQ(EntriesOf(kEnglishVerb), (std::set<std::string>{
                                           "kio/servicemenus/" + base + ".desktop",
                                           "kio/servicemenus/" + jpegBase + ".desktop",
                                           "file-manager/actions/" + base + ".desktop",
                                           "file-manager/actions/" + jpegBase + ".desktop",
                                           "nemo/actions/" + base + ".nemo_action",
                                           "nemo/actions/" + jpegBase + ".nemo_action",
                                           "nautilus/scripts/See in Lumitag",
                                       }));

    const auto registration = Registration();
    ASSERT_TRUE(registration.Register(kEnglishVerb));
    const std::string kde = Data() + "kio/servicemenus/" + jpegBase + ".desktop";
    // The KDE service menu gives the MIME type in its main group and the visible verb as the Name
    // of its "open" action.
    EXPECT_EQ(KeyFileValue(kde, "Desktop Entry", "Type"), "Service");
    EXPECT_EQ(KeyFileValue(kde, "Desktop Entry", "MimeType"), "image/jpeg;");
    EXPECT_EQ(KeyFileValue(kde, "Desktop Action open", "Name"), kEnglishVerb);
    EXPECT_TRUE(IsExecutable(kde)) << "KDE runs only executable service menus";
    const std::string caja = Data() + "file-manager/actions/" + base + ".desktop";
    EXPECT_EQ(KeyFileValue(caja, "Desktop Entry", "Type"), "Action");
    EXPECT_EQ(KeyFileValue(caja, "X-Action-Profile open", "MimeTypes"), "inode/directory;");
    // The line in the file reads "SelectionCount==1"; KeyFileValue cuts off only
    // "SelectionCount=", so the value keeps the second '='.
    EXPECT_EQ(KeyFileValue(caja, "X-Action-Profile open", "SelectionCount"), "=1");
    const std::string nemo = Data() + "nemo/actions/" + base + ".nemo_action";
    // Nemo's folder entry names folders by the extension "dir", while its JPEG entry uses a MIME
    // type.
    EXPECT_EQ(KeyFileValue(nemo, "Nemo Action", "Extensions"), "dir;");
    EXPECT_EQ(KeyFileValue(Data() + "nemo/actions/" + jpegBase + ".nemo_action", "Nemo Action", "Mimetypes"),
              "image/jpeg;");
    EXPECT_EQ(KeyFileValue(nemo, "Nemo Action", "Selection"), "s");
    // The GNOME Files script must be executable, like the KDE service menu.
    EXPECT_TRUE(IsExecutable(Data() + "nautilus/scripts/See in Lumitag"));
}

// The round trip as a user meets it: a stand-in viewer is the desktop's
// program for photos and folders; entries of an earlier version claim them
// too; ticking, switching language and unticking must leave the viewer in
// charge and nothing behind.
TEST_F(ShellRegistrationTest, TickingAndUntickingLeaveTheDefaultProgramsAlone)
{
    // The test is skipped unless the xdg tools it uses to play the desktop's default-program
    // lookup are installed.
    LUMITAG_REQUIRE_PROGRAM("xdg-mime");
    LUMITAG_REQUIRE_PROGRAM("xdg-open");
    LUMITAG_REQUIRE_PROGRAM("update-desktop-database");
    // All XDG folders point into the scratch folder, so xdg-mime and xdg-open see only the entries
    // this test writes; XDG_CURRENT_DESKTOP is emptied so the outcome does not depend on the
    // desktop the test runs under.
    const ScopedEnv dataHome("XDG_DATA_HOME", Data());
    const ScopedEnv dataDirs("XDG_DATA_DIRS", scratch.file("system"));
    const ScopedEnv configHome("XDG_CONFIG_HOME", scratch.file("config"));
    const ScopedEnv configDirs("XDG_CONFIG_DIRS", scratch.file("config"));
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", "");
    const ScopedEnv display("DISPLAY", ":0");  // xdg-open opens files only "with a display"

    const std::string viewer = scratch.file("bin/viewer");
    const std::string viewed = scratch.file("viewed.txt");
    fs::create_directories(scratch.file("bin"));
    // The viewer is a recorder, so the test sees whether xdg-open ran it and with which arguments.
    WriteRecorder(viewer, viewed);
    const std::string system = scratch.file("system/applications/");
    fs::create_directories(system);
    // Declared in the system folder for both image/jpeg and inode/directory and indexed by
    // update-desktop-database, so xdg-mime reports it as the default for both.
    std::ofstream(system + "standin-viewer.desktop") << "[Desktop Entry]\nType=Application\nName=Viewer\nExec="
                                                     << viewer << " %f\nMimeType=image/jpeg;inode/directory;\n";
    ASSERT_EQ(RunCommand({"update-desktop-database", system}).status, 0);
    const std::string photo = scratch.file("photo.jpg");
    WriteBytes(photo, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9});

    // Each query prints a desktop file name and a newline, so two answers naming the viewer read
    // "standin-viewer.desktop\n|standin-viewer.desktop\n".
    const auto defaults = [] {
        return RunCommand({"xdg-mime", "query", "default", "image/jpeg"}).output + "|" +
               RunCommand({"xdg-mime", "query", "default", "inode/directory"}).output;
    };
    const std::string viewerDefaults = "standin-viewer.desktop\n|standin-viewer.desktop\n";
    ASSERT_EQ(defaults(), viewerDefaults);

    // Entries as an earlier version wrote them, in both languages.
    const std::string applications = Data() + "applications/";
    fs::create_directories(applications);
    // Application entries named with EntryBaseName for both verbs and both keys, plus an unrelated
    // one; update-desktop-database then writes mimeinfo.cache beside them, which is why that file
    // is later counted as untouched.
    for (const auto& verb : {kEnglishVerb, kFrenchVerb}) {
        for (const auto& [key, mime] : {std::pair{"Directory", "inode/directory;"}, {"jpegfile", "image/jpeg;"}}) {
            std::ofstream(applications + lumitag::EntryBaseName(std::string(key) + "\\shell\\" + verb + "\\Command") +
                          ".desktop")
                << "[Desktop Entry]\nType=Application\nName=" << verb << "\nExec=\"" << Program()
                << "\" %f\nMimeType=" << mime << "\nNoDisplay=true\n";
        }
    }
    std::ofstream(applications + "other.desktop") << "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    ASSERT_EQ(RunCommand({"update-desktop-database", applications}).status, 0);
    // Shows that these entries do change the defaults, otherwise the later equality checks would
    // pass whatever Register did.
    ASSERT_NE(defaults(), viewerDefaults) << "the earlier entries take over";

    const auto registration = Registration();
    const std::set<std::string> untouched = {"applications/other.desktop", "applications/mimeinfo.cache"};
    // After registering, the data folder must hold the English entry files plus the two untouched
    // files, with the application entries written above gone.
    auto expected = EntriesOf(kEnglishVerb);
    expected.insert(untouched.begin(), untouched.end());
    ASSERT_TRUE(registration.Register(kEnglishVerb));
    EXPECT_EQ(FilesBelow(Data()), expected) << "the earlier entries are gone";
    EXPECT_EQ(defaults(), viewerDefaults);

    // Registering the French verb adds its files and keeps the English ones, so both sets are
    // expected.
    ASSERT_TRUE(registration.Register(kFrenchVerb));
    const auto french = EntriesOf(kFrenchVerb);
    expected.insert(french.begin(), french.end());
    EXPECT_EQ(FilesBelow(Data()), expected);
    EXPECT_EQ(defaults(), viewerDefaults);
    const auto open = RunCommand({"xdg-open", photo});
    EXPECT_EQ(open.status, 0) << open.output << open.errors;
    // The recorder's first line is its working folder, so the photo must appear as a whole later
    // line, that is as one argument.
    EXPECT_NE(WaitForFile(viewed).find("\n" + photo + "\n"), std::string::npos) << "the viewer opens the photo";

    // Removing the French verb leaves the English one registered.
    ASSERT_TRUE(registration.Unregister(kFrenchVerb));
    EXPECT_TRUE(registration.IsRegistered(kEnglishVerb));
    EXPECT_FALSE(registration.IsRegistered(kFrenchVerb));
    EXPECT_TRUE(registration.Unregister(kFrenchVerb)) << "removing what is not there is no failure";
    ASSERT_TRUE(registration.Unregister(kEnglishVerb));
    // After both verbs are removed only the unrelated entry and the cache remain, and the viewer
    // is still the default.
    EXPECT_EQ(FilesBelow(Data()), untouched);
    EXPECT_EQ(defaults(), viewerDefaults);
}

// Each file manager's way of reading the entry, played with the desktop's
// own tools or the shell: the program gets the clicked path, whatever the
// program's path and the clicked path hold.
TEST_F(ShellRegistrationTest, EachFileManagerStartsTheProgramOnTheClickedPath)
{
    // gio launches a desktop entry the way a file manager would, and desktop-file-validate checks
    // the copied Exec.
    LUMITAG_REQUIRE_PROGRAM("gio");
    LUMITAG_REQUIRE_PROGRAM("desktop-file-validate");
    // gio looks for the program before it expands "%%", so "%" is left to
    // the quoting table above.
    const std::string programNames[] = {"plain", "with space", "quote\"d", "dollar$x", "back`tick", "back\\slash",
                                        "it's"};
    // The folder name holds double quotes and "$HOME" and the photo name a space and a single
    // quote, so any lost quoting or shell expansion changes the recorded path.
    const std::string folder = scratch.file("My \"Photos\" $HOME");
    const std::string photo = "IMG 0001 it's.jpg";
    const std::string clicked = folder + "/" + photo;
    fs::create_directories(folder);
    const std::string record = scratch.file("arguments.txt");
    // The recorder's lines: its working folder, then its arguments.
    const auto recorded = [&](const std::vector<std::string>& command) {
        // The old record is removed first so WaitForFile waits for this run's output instead of
        // returning the previous run's.
        fs::remove(record);
        const auto run = RunCommand(command);
        EXPECT_EQ(run.status, 0) << run.errors;
        return WaitForFile(record);
    };
    const auto arguments = [&](const std::vector<std::string>& command) {
        const std::string text = recorded(command);
        // Drops the working-folder line, leaving one argument per line.
        return text.substr(text.find('\n') + 1);
    };

    for (const auto& name : programNames) {
        SCOPED_TRACE(name);
        fs::create_directories(scratch.file("bin"));
        // Each program name holds a character that needs quoting in an Exec or a shell; the
        // recorder written under that name reports what it received.
        const std::string program = scratch.file("bin/" + name);
        WriteRecorder(program, record);
        const ShellRegistration registration(Data(), program);
        ASSERT_TRUE(registration.Register(kEnglishVerb));
        const auto files = registration.EntryFiles(ShellKey::JpegFile, kEnglishVerb);
        const auto folderFiles = registration.EntryFiles(ShellKey::Folder, kEnglishVerb);
        // The JPEG key has three files, KDE, FileManager-Actions and Nemo in that order, and the
        // folder key a fourth, the GNOME Files script, used below.
        ASSERT_EQ(files.size(), 3u);
        ASSERT_EQ(folderFiles.size(), 4u);

        // KDE and FileManager-Actions: the Exec of a desktop entry.
        const std::pair<std::string, std::string> execs[] = {{files[0].path, "Desktop Action open"},
                                                             {files[1].path, "X-Action-Profile open"}};
        for (const auto& [path, group] : execs) {
            // The raw Exec is copied into a plain application entry so gio and the validator read
            // it exactly as written; gio must then pass the clicked path as the only argument.
            const std::string entry = scratch.file("as-application.desktop");
            std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Try\nExec="
                                 << KeyFileValue(path, group, "Exec", false) << "\n";
            EXPECT_EQ(ValidationErrors(entry), "") << path;
            EXPECT_EQ(arguments({"gio", "launch", entry, clicked}), clicked + "\n") << path;
        }

        // Nemo: the Exec split as the shell does, "%F" the quoted path.
        std::string nemo = KeyFileValue(files[2].path, "Nemo Action", "Exec");
        ASSERT_NE(nemo.find("%F"), std::string::npos);
        nemo.replace(nemo.find("%F"), 2, "'" + clicked.substr(0, clicked.find('\'')) + "'\\''" +
                                             clicked.substr(clicked.find('\'') + 1) + "'");
        EXPECT_EQ(arguments({"sh", "-c", nemo}), clicked + "\n");

        // GNOME Files: the script in the folder with the selected names;
        // nothing selected stands for the folder.
        const std::string script = folderFiles[3].path;
        // sh gets the folder as $1, changes into it, drops it and runs the script with the
        // selected names. A name like "-rf.jpg" must reach the program as "./-rf.jpg" so it is not
        // taken as an option, and no selection must give ".", the folder itself.
        const std::string inFolder = "cd \"$1\" && shift && exec \"$@\"";
        EXPECT_EQ(recorded({"sh", "-c", inFolder, "sh", folder, script, photo}), folder + "\n" + photo + "\n");
        EXPECT_EQ(arguments({"sh", "-c", inFolder, "sh", folder, script, "-rf.jpg"}), "./-rf.jpg\n");
        EXPECT_EQ(arguments({"sh", "-c", inFolder, "sh", folder, script}), ".\n");
    }
}

TEST_F(ShellRegistrationTest, AFileThatCannotBeWrittenLeavesTheOthersHandled)
{
    // A folder where the JPEG service menu belongs can be neither written nor
    // removed as a file (permission bits would not stop a test run as root).
    const auto registration = Registration();
    // A folder at the JPEG service-menu path makes that one write and its removal fail, whatever
    // the user's rights.
    fs::create_directories(registration.ServiceMenuPath(ShellKey::JpegFile, kEnglishVerb));

    // Register reports the failure but still writes the other files, so the verb counts as
    // registered.
    EXPECT_FALSE(registration.Register(kEnglishVerb));
    EXPECT_TRUE(registration.IsRegistered(kEnglishVerb));
    for (const ShellKey key : {ShellKey::Folder, ShellKey::JpegFile})
        for (const auto& file : registration.EntryFiles(key, kEnglishVerb))
            EXPECT_EQ(fs::is_regular_file(file.path), file.path != registration.ServiceMenuPath(ShellKey::JpegFile, kEnglishVerb))
                << file.path;

    // Unregister removes every file it can and reports the folder it cannot; FilesBelow skips
    // folders, so the empty set shows that every file went.
    EXPECT_FALSE(registration.Unregister(kEnglishVerb));
    EXPECT_FALSE(registration.IsRegistered(kEnglishVerb));
    EXPECT_EQ(FilesBelow(Data()), std::set<std::string>{});
}

TEST_F(ShellRegistrationTest, AProgramPathThatNoEntryCanHoldWritesNothing)
{
    // "\x01" in the program path gives an empty Exec, as in the quoting table, so Register must
    // fail before writing any file.
    const ShellRegistration registration(Data(), scratch.file("bin/\x01"));
    EXPECT_FALSE(registration.Register(kEnglishVerb));
    EXPECT_FALSE(registration.IsRegistered(kEnglishVerb));
    EXPECT_EQ(FilesBelow(Data()), std::set<std::string>{});
}

}  // namespace
