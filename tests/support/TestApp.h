// The application object of every test program that needs one, and driving
// its events: one way to create it, always with a scratch HOME.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QWidget;

namespace testsupport {

// The application object of the test process. The first call points HOME and
// the XDG folders at a scratch folder of the process, so the option file, the
// desktop entries and the trace file never touch the real ones.
QApplication& GuiApp();
std::string ScratchHome();  // ends with "/"

// Processes events until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 3000);
void ProcessEvents(int milliseconds = 0);

// Sends a key press and release to the widget (Enter, Escape, letters...).
void PressKey(QWidget* widget, int key, const QString& text = {});

// Collects the texts of the warning boxes that appear while it lives, and
// closes each one as the user would with OK.
class WarningCatcher {
public:
    WarningCatcher();
    ~WarningCatcher();
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;
    const std::vector<std::string>& texts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace testsupport
