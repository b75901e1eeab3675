/*
 * Creates the one QApplication of a test process after pointing HOME and the XDG folders at a
 * scratch folder that lives for the whole process. It also offers ways to drive the event loop:
 * wait for a condition, run events for a while, send a key press. WarningCatcher polls the
 * top-level widgets on a timer, keeps the text of each visible warning box and accepts it. GuiApp
 * must run before any widget is made, and WarningCatcher calls it itself.
 */
#include "support/TestApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "app/kivUtilGui.h"
#include "support/TestSupport.h"

namespace testsupport {

namespace {

// The static ScratchDir is made on the first call, so ScratchHome and GuiApp share one folder. Its
// path ends with "/", so home + sub below needs no separator.
const std::string& ScratchHomePath()
{
    // Lives for the whole process; removed at exit.
    static ScratchDir home;
    return home.path();
}

}  // namespace

std::string ScratchHome()
{
    return ScratchHomePath();
}

QApplication& GuiApp()
{
    // The lambda runs only on the first call, so the environment is set before the QApplication
    // reads it, and every later call returns the same object.
    static QApplication* app = [] {
        const std::string home = ScratchHomePath();
        for (const char* sub : {"config", "data", "cache", "state", "Desktop", "runtime"})
            std::filesystem::create_directories(home + sub);
        // owner_all replaces the mode with exactly 0700, since Qt expects a runtime folder that
        // only its owner may use.
        std::filesystem::permissions(home + "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (home + "runtime").c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (home + "state").c_str(), 1);
        // A caller's own platform choice is kept; otherwise offscreen, so no display is needed.
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static, because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "lumitag-window-tests";
        static char* argv[] = {name, nullptr};
        // Never destroyed: a QApplication must not outlive Qt's own statics.
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The condition is checked before each round, so one already true returns at once without handling
// events. Each round handles events for at most 10 ms, so the wait can overshoot the timeout by
// about that much.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The do-while always runs at least one round, so ProcessEvents(0) still handles what is pending
// once.
void ProcessEvents(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

void PressKey(QWidget* widget, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// Kept behind a pointer, so the timer's lambda can hold a stable address of it.
struct WarningCatcher::State {
    QTimer timer;
    std::vector<std::string> texts;
};

WarningCatcher::WarningCatcher() : state_(std::make_unique<State>())
{
    GuiApp();
    state_->timer.setInterval(20);
    // The lambda holds the raw State pointer. The timer lives inside that State, so destroying the
    // catcher stops the callbacks along with it.
    QObject::connect(&state_->timer, &QTimer::timeout, [state = state_.get()] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // Only visible boxes that carry the warning name are taken; accept() closes the box as
            // OK would.
            if (box && box->isVisible() && box->objectName() == kivUtil::WarningBoxName()) {
                state->texts.push_back(box->text().toStdString());
                box->accept();
            }
        }
    });
    state_->timer.start();
}

WarningCatcher::~WarningCatcher() = default;

const std::vector<std::string>& WarningCatcher::texts() const
{
    return state_->texts;
}

}  // namespace testsupport
