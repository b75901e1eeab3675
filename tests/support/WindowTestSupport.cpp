/*
 * Prepares and opens the real main window for tests, each time after GuiApp has set up the scratch
 * home. ResetOptions deletes the option file, and OpenWindow builds and shows the window, then
 * waits up to 5 s for its first paint.
 */
#include "support/WindowTestSupport.h"

#include <filesystem>
#include <stdexcept>

#include "app/window/Frmmainmodule.h"
#include "options/LumitagOptions.h"

namespace testsupport {

void ResetOptions()
{
    GuiApp();
    std::error_code ec;
    std::filesystem::remove(LumitagOptions().IniPath(), ec);
    LumitagOptions().firstDescription.clear();
}

std::unique_ptr<TfrmMain> OpenWindow(const QStringList& arguments)
{
    GuiApp();
    auto window = std::make_unique<TfrmMain>(arguments);
    window->show();
    if (!WaitFor([&] { return !window->FirstPaintPending(); }, 5000))
        throw std::runtime_error("the window was never painted");
    ProcessEvents();
    return window;
}

}  // namespace testsupport
