// Desktop entries' Exec lines, the editor's command, and starting a program
// with word of an early failure.
#include "util/DesktopEntry.h"
#include "util/ProgramLaunch.h"
#include "util/kivUtil.h"

#include "support/TestSupport.h"
#include "support/ScratchDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace kivUtil;
using testsupport::ReadText;
using testsupport::ScratchDesktop;
using testsupport::ScratchDir;
using testsupport::WriteText;

namespace {

using Arguments = std::vector<std::string>;

// A QCoreApplication for the event loop through which StartProgramWatched reports; made once and
// never destroyed. argc and argv are static because Qt keeps references to them.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "lumitag-launch-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Sleeps 10 ms after each round and checks the condition once more at the end, so a condition that
// turns true right at the timeout still counts. With a condition that is always false, it is a
// plain wait of timeoutMs.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) {
        App().processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return condition();
}

// owner_all gives the owner the execute bit the script needs.
void WriteScript(const std::string& path, const std::string& body)
{
    WriteText(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// Each Exec line is expanded for one photo path with a space and accents: as that path for %f, and
// as a percent-encoded file URL for %U. A line with no file code gets the path appended. %c, %i
// and %k give the name, "--icon" with the icon, and the entry's path, while %d, %D, %n, %N, %v and
// %m give nothing. Backslashes are unescaped twice: the Exec text \\" becomes \" as a string
// value, then a quote inside quotes. An unclosed quote or an empty line gives no arguments.
TEST(ExecLine, SplitsAndExpandsAsTheDesktopDoes)
{
    const std::string photo = "/home/anne/My Photos/été 1.jpg";
    const std::string url = "file:///home/anne/My%20Photos/%C3%A9t%C3%A9%201.jpg";
    const struct {
        std::string exec;
        Arguments expanded;
    } cases[] = {
        {"eog %U", {"eog", url}},
        {"gimp-2.10 %f", {"gimp-2.10", photo}},
        {"viewer", {"viewer", photo}},  // no file code: the file goes last
        {"env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/gimp_gimp.desktop /snap/bin/gimp %U",
         {"env", "BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/gimp_gimp.desktop", "/snap/bin/gimp",
          url}},
        {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=eog --file-forwarding org.gnome.eog @@u %U @@",
         {"/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64", "--command=eog", "--file-forwarding",
          "org.gnome.eog", "@@u", url, "@@"}},
        {"\"/opt/My Viewer/view\" --title %c %i %k %F", {"/opt/My Viewer/view", "--title", "Viewer", "--icon",
                                                        "viewer-icon", "/apps/viewer.desktop", photo}},
        {"\"/opt/a\\\\\"b\\\\$c\" 100%% %d %D %n %N %v %m %f", {"/opt/a\"b$c", "100%", photo}},
        {"view\\s--new\\t%f", {"view", "--new", photo}},
        {"sh -c \"view \\\\\"\\$1\\\\\"\" sh %f", {"sh", "-c", "view \"$1\"", "sh", photo}},
        {"--option=%f", {"--option=" + photo}},
        {"\"open quote %f", {}},
        {"", {}},
        {"%i %d", {"--icon", "viewer-icon", photo}},
    };
    for (const auto& c : cases) {
        const TDesktopEntry entry{"/apps/viewer.desktop", c.exec, "Viewer", "viewer-icon", ""};
        EXPECT_EQ(ExpandExec(entry, photo), c.expanded) << c.exec;
    }
    EXPECT_EQ(ExpandExec({"/apps/v.desktop", "view %i %f", "V", "", ""}, photo), (Arguments{"view", photo}))
        << "%i without an icon goes";
}

// A plain program runs in the photo's folder with the bare file name. A name starting with "-"
// gets "./" so it is not taken as an option, while "a b.jpg" stays as it is. A desktop entry's
// main Exec line, not its action's, is expanded with the full path, and runs in its Path folder
// when it has one. A missing entry or an empty editor gives no arguments.
TEST(ExecLine, TheEditorCommandDependsOnWhatTheEditorNames)
{
    ScratchDir dir;
    WriteText(dir.file("viewer.desktop"), "[Desktop Entry]\nName=Viewer\nExec=flatpak run org.viewer %U\n"
                                          "[Desktop Action new]\nExec=other\n");
    WriteText(dir.file("in-folder.desktop"), "[Desktop Entry]\nName=V\nExec=view %f\nPath=/opt/view\n");
    const std::string photo = "/photos/-rf.jpg";
    const struct {
        std::string editor;
        Arguments arguments;
        std::string folder;
    } cases[] = {
        {"/usr/bin/gimp", {"/usr/bin/gimp", "./-rf.jpg"}, "/photos/"},
        {dir.file("viewer.desktop"), {"flatpak", "run", "org.viewer", "file:///photos/-rf.jpg"}, "/photos/"},
        {dir.file("in-folder.desktop"), {"view", photo}, "/opt/view"},
        {dir.file("missing.desktop"), {}, "/photos/"},
        {"", {}, "/photos/"},
    };
    for (const auto& c : cases) {
        const TLaunchCommand command = EditorLaunchCommand(c.editor, photo);
        EXPECT_EQ(command.arguments, c.arguments) << c.editor;
        EXPECT_EQ(command.workingFolder, c.folder) << c.editor;
    }
    EXPECT_EQ(EditorLaunchCommand("/usr/bin/gimp", "/photos/a b.jpg").arguments,
              (Arguments{"/usr/bin/gimp", "a b.jpg"}));
}

// The program itself comes back only when Exec is a program, by bare name on PATH or by full path,
// followed by a file code. A wrapper or an extra option gives the entry's path instead. A program
// that is not found, or an unclosed quote, gives "".
TEST(ExecLine, TheDefaultEditorIsItsProgramOrItsEntry)
{
    if (!testsupport::HaveProgram("xdg-mime"))
        GTEST_SKIP() << "xdg-mime not installed (package xdg-utils): skipping";
    // ScratchDesktop redirects HOME and the XDG folders, so xdg-mime sees only the association
    // written below.
    ScratchDesktop desktop;
    const std::string viewer = desktop.dir.file("bin/viewer");
    testsupport::WriteProgram(viewer);
    // The scratch bin comes first in PATH, so "viewer" is found there.
    testsupport::ScopedEnv path{{"PATH", desktop.dir.file("bin") + ":/usr/bin:/bin"}};
    const std::string entry = desktop.dir.file("data/applications/viewer.desktop");
    const struct {
        std::string exec;
        std::string expected;  // "entry": the desktop entry's path
    } cases[] = {
        {"viewer %U", viewer},
        {viewer + " %f", viewer},  // xdg-mime itself reads no quoted program
        {"env GDK_BACKEND=x11 viewer %U", "entry"},
        {"/usr/bin/env viewer %U", "entry"},
        {"flatpak run --branch=stable org.gnome.eog @@u %U @@", "entry"},
        {"viewer --new-window %U", "entry"},
        {"no-such-viewer-of-lumitag %U", ""},
        {"\"viewer %U", ""},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same mimeapps.list and entry.
        desktop.AssociateJpeg("viewer.desktop", c.exec);
        // flatpak need not be installed: the entry names it, the desktop starts it.
        if (c.exec.starts_with("flatpak") && !testsupport::HaveProgram("flatpak"))
            testsupport::WriteProgram(desktop.dir.file("bin/flatpak"));
        EXPECT_EQ(FindAssociatedProgram("jpg"), c.expected == "entry" ? entry : c.expected) << c.exec;
    }
}

// Generous enough for a loaded machine: a failing program reports as soon
// as it ends, only a running one waits for the whole period.
constexpr int kGraceMs = 1000;

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // Starts every command at once; their outcomes: "not started", "failed"
    // or "running".
    std::vector<std::string> Outcomes(const std::vector<TLaunchCommand>& commands)
    {
        std::vector<std::string> outcomes;
        // Shared, so callbacks that run later still find their flags; each callback sets only its
        // own index.
        auto failed = std::make_shared<std::vector<bool>>(commands.size(), false);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const bool started = StartProgramWatched(commands[i], kGraceMs, &context, [failed, i] { (*failed)[i] = true; });
            outcomes.push_back(started ? "running" : "not started");
        }
        // A plain wait past the grace period, with 1000 ms more, so that reports from programs
        // ending near its close also arrive.
        WaitFor([] { return false; }, kGraceMs + 1000);
        for (std::size_t i = 0; i < commands.size(); ++i)
            if ((*failed)[i])
                outcomes[i] = "failed";
        return outcomes;
    }
    QObject context;
    ScratchDir dir;
};

// The script records its folder, its arguments and its parent's PID. It writes a .part file and
// renames it, so the test never reads half a record, and it sleeps to stay running after the
// check.
TEST_F(LaunchTest, TheProgramGetsItsArgumentsInItsFolderAndOutlivesTheCall)
{
    const std::string record = dir.file("record.txt");
    WriteScript(dir.file("editor"), "{ pwd; printf '%s\\n' \"$@\"; echo $PPID; } > '" + record + ".part'\nmv '" +
                                        record + ".part' '" + record + "'\nsleep 1\n");
    fs::create_directories(dir.file("My photos"));
    EXPECT_EQ(Outcomes({{{dir.file("editor"), "a b.jpg", "-x"}, dir.file("My photos")}}),
              std::vector<std::string>{"running"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }, 3000));
    const std::string text = ReadText(record);
    // rfind from size() - 2 skips the final line end and finds the start of the last line, the
    // PPID. What comes before it is pwd and the arguments.
    EXPECT_EQ(text.substr(0, text.rfind('\n', text.size() - 2) + 1), dir.file("My photos") + "\na b.jpg\n-x\n");
    EXPECT_NE(std::stol(text.substr(text.rfind('\n', text.size() - 2) + 1)), static_cast<long>(getpid()))
        << "not a child of this process";
}

// The whole table starts as one batch, so it costs one grace period. Ending at once with 0 still
// counts as running. Only a nonzero exit or a signal within the grace period is a failure. A
// missing program, a folder, or a file without the execute bit is never started, while a script
// whose interpreter is missing starts and is then reported.
TEST_F(LaunchTest, AProgramThatEndsAtOnceWithAnErrorIsReported)
{
    WriteScript(dir.file("runs"), "sleep 2\n");
    WriteScript(dir.file("hands-over"), "exit 0\n");
    WriteScript(dir.file("fails"), "echo 'no display' >&2\nexit 3\n");
    WriteScript(dir.file("crashes"), "kill -SEGV $$\n");
    WriteScript(dir.file("fails-late"), "sleep 3\nexit 1\n");
    WriteText(dir.file("bad-interpreter"), "#!/no/such/interpreter\n");
    fs::permissions(dir.file("bad-interpreter"), fs::perms::owner_all);
    WriteText(dir.file("not-executable"), "#!/bin/sh\n");
    const struct {
        Arguments command;
        std::string outcome;
    } cases[] = {
        {{dir.file("runs")}, "running"},
        {{dir.file("hands-over")}, "running"},
        {{"sh", "-c", "exit 0"}, "running"},  // found through PATH
        {{dir.file("fails")}, "failed"},
        {{dir.file("crashes")}, "failed"},
        {{dir.file("fails-late")}, "running"},  // after the grace period: none of ours
        {{dir.file("bad-interpreter")}, "failed"},
        {{dir.file("not-executable")}, "not started"},
        {{dir.file("missing")}, "not started"},
        {{"no-such-program-of-lumitag"}, "not started"},
        {{dir.path()}, "not started"},
        {{}, "not started"},
    };
    std::vector<TLaunchCommand> commands;
    for (const auto& c : cases)
        commands.push_back({c.command, dir.path()});
    // The same long-running script, given a working folder that does not exist, is started but
    // reported as failed.
    commands.push_back({{dir.file("runs")}, dir.file("no-such-folder")});
    const auto outcomes = Outcomes(commands);
    ASSERT_EQ(outcomes.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(outcomes[i], cases[i].outcome) << (cases[i].command.empty() ? "" : cases[i].command.front());
    EXPECT_EQ(outcomes.back(), "failed") << "a working folder that is gone";
}

// The context is destroyed before the program's quick failure can be seen. After a 500 ms wait the
// callback has not run, so called is still false.
TEST_F(LaunchTest, NoWordAfterTheContextIsGone)
{
    WriteScript(dir.file("fails"), "exit 1\n");
    bool called = false;
    {
        QObject shortLived;
        ASSERT_TRUE(StartProgramWatched({{dir.file("fails")}, dir.path()}, kGraceMs, &shortLived, [&] { called = true; }));
    }
    WaitFor([] { return false; }, 500);
    EXPECT_FALSE(called);
}

}  // namespace
