// The window under a real X server, driven with key presses and clicks that
// come through the window system (xdotool's synthetic input), not sent to a
// widget by the test: the path a user's keyboard takes. The test starts its
// own Xvfb unless it is given a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app/window/Frmmainmodule.h"
#include "options/LumitagOptions.h"
#include "support/PhotoFixtures.h"
#include "support/TestApp.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// An X server of the test's own, on a free display, for the whole program.
class XServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (std::getenv("LUMITAG_X11_DISPLAY")) {
            setenv("DISPLAY", std::getenv("LUMITAG_X11_DISPLAY"), 1);
        } else {
            // Two test programs starting their servers at once may race for
            // a display: the loser tries again.
            std::string display;
            for (int attempt = 0; attempt < 5 && display.empty(); ++attempt)
                display = StartServer();
            ASSERT_FALSE(display.empty()) << "Xvfb did not start (scripts/install-deps.sh installs it)";
            setenv("DISPLAY", (":" + display).c_str(), 1);
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        GuiApp();
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    // The display number of a new server, or "" when it did not start.
    std::string StartServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[16] = {};
        const ssize_t n = pid_ > 0 ? read(fds[0], number, sizeof number - 1) : -1;
        close(fds[0]);
        // A server that lost its display to another one may still have
        // named it: it counts once it is still up a moment later.
        if (n > 0) {
            usleep(200000);
            if (waitpid(pid_, nullptr, WNOHANG) == 0)
                return std::string(number, strcspn(number, "\n"));
            pid_ = -1;
            return {};
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        usleep(200000);
        return {};
    }

    pid_t pid_ = -1;
};

const auto* const kXServer = ::testing::AddGlobalTestEnvironment(new XServer);

// xdotool's keys go to the window that has the X input focus.
void XdoTool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = RunCommand(command);
    ASSERT_EQ(result.status, 0) << result.errors;
    ProcessEvents(50);
}

class RealKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HaveProgram("xdotool")) << "xdotool is needed (scripts/install-deps.sh installs it)";
        ResetOptions();
        LumitagOptions().default_artist.clear();
    }

    void Open(const std::string& folder)
    {
        window = OpenWindow({QString::fromStdString(folder)});
        window->chkPreview->setChecked(false);
        window->chkPreviewClick();
        window->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }));
        XdoTool({"windowfocus", "--sync", std::to_string(window->winId())});
        auto& options = LumitagOptions();
        options.default_artist.clear();
        options.default_user_comment.clear();
        options.default_description_option = 0;
    }

    // Gives the widget the focus as a click would, then lets the keys come.
    void Focus(QWidget* widget)
    {
        widget->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(WaitFor([&] { return widget->hasFocus(); }));
    }

    void ClickAt(QWidget* widget, QPoint local)
    {
        const QPoint global = widget->mapToGlobal(local);
        XdoTool({"mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y())});
        XdoTool({"click", "1"});
    }

    ScratchDir scratch;
    std::unique_ptr<TfrmMain> window;
};

// A folder typed into the folder box and Enter: that folder is loaded; no
// caption edit starts on the list still shown.
TEST_F(RealKeysTest, EnterInTheFolderBoxLoadsTheTypedFolder)
{
    fs::create_directories(scratch.file("old"));
    fs::create_directories(scratch.file("new"));
    MakePhoto(scratch.file("old/a.jpg"));
    MakePhoto(scratch.file("new/b.jpg"));
    MakePhoto(scratch.file("new/c.jpg"));
    const auto before = ReadBytes(scratch.file("old/a.jpg"));
    Open(scratch.file("old"));
    ASSERT_EQ(window->lvFiles->topLevelItemCount(), 1);
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(0));

    Focus(window->cbLastDirs);
    XdoTool({"key", "ctrl+a", "BackSpace"});
    XdoTool({"type", "--delay", "2", scratch.file("new/")});
    XdoTool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return window->lvFiles->topLevelItemCount() == 2; }));
    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(window->RootFolder(), scratch.file("new/"));
    EXPECT_EQ(ReadBytes(scratch.file("old/a.jpg")), before);
}

// Shift+Down twice, Enter, a description, Enter: the three photos are
// written together.
TEST_F(RealKeysTest, ShiftDownSelectsSeveralPhotosToCaptionTogether)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        MakePhoto(scratch.file(name), {"Old", "", "", 2004, 7, 14, 10, 0, 0});
    const auto untouched = ReadBytes(scratch.file("d.jpg"));
    Open(scratch.path());
    window->lvFilesColumnClick(0);
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(0));
    Focus(window->lvFiles);
    XdoTool({"key", "shift+Down", "shift+Down"});
    ASSERT_EQ(window->lvFiles->selectedItems().size(), 3);
    XdoTool({"key", "Return"});
    ASSERT_TRUE(window->EditMode());
    XdoTool({"key", "ctrl+a"});
    XdoTool({"type", "--delay", "2", "Beach"});
    XdoTool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return !window->EditMode(); }));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        EXPECT_EQ(window->lvFiles->findItems(name, Qt::MatchExactly, 0).front()->text(1), "Beach") << name;
    EXPECT_EQ(ReadBytes(scratch.file("d.jpg")), untouched);
}

// A click on another row during an edit writes what was typed.
TEST_F(RealKeysTest, AClickOnAnotherRowWritesWhatWasTyped)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        MakePhoto(scratch.file(name), {"Old", "", "", 2004, 7, 14, 10, 0, 0});
    Open(scratch.path());
    window->lvFilesColumnClick(0);
    window->lvFiles->setCurrentItem(window->lvFiles->topLevelItem(0));
    Focus(window->lvFiles);
    XdoTool({"key", "Return"});
    ASSERT_TRUE(window->EditMode());
    XdoTool({"key", "ctrl+a"});
    XdoTool({"type", "--delay", "2", "Typed"});
    QTreeWidgetItem* third = window->lvFiles->topLevelItem(2);
    ClickAt(window->lvFiles->viewport(), window->lvFiles->visualItemRect(third).center());
    ASSERT_TRUE(WaitFor([&] { return window->SelectedFileName() == "c.jpg"; }));
    EXPECT_FALSE(window->EditMode());
    EXPECT_EQ(window->lvFiles->topLevelItem(0)->text(1), "Typed");
}

// "%y" typed while "%Y" is in the history stays "%y" through Enter.
TEST_F(RealKeysTest, ThePatternBoxKeepsTheTypedCase)
{
    MakePhoto(scratch.file("a.jpg"), {"Beach", "", "", 2004, 7, 9, 10, 0, 0});
    Open(scratch.path());
    window->tabMain->setCurrentWidget(window->tabRename);
    window->cbFormat->setEditText("%Y");
    window->tbPreview->click();
    Focus(window->cbFormat);
    XdoTool({"key", "ctrl+a", "BackSpace"});
    XdoTool({"type", "--delay", "2", "%y"});
    XdoTool({"key", "Return"});
    EXPECT_EQ(window->cbFormat->currentText(), "%y");
    ASSERT_EQ(window->lvRename->topLevelItemCount(), 1);
    EXPECT_EQ(window->lvRename->topLevelItem(0)->text(1), "4.jpg");
}

}  // namespace
