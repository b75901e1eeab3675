/*
 * Scans argv for the program's own options before the toolkit sees it. Help and version return
 * their text at once. Toolkit options are passed over, together with their value when it is given
 * as a separate argument. Any other option is refused along with the usage text, and plain
 * arguments are ignored. Scanning stops at "--".
 */
#include "app/ProgramArguments.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace lumitag {

namespace {

constexpr std::string_view kUsage =
    "Usage: lumitag [FOLDER | PHOTO]\n"
    "Lists the JPEG photos of FOLDER (or of PHOTO's folder, with PHOTO selected)\n"
    "to caption, date and rename them.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n";

// The toolkit's options, without and with the value that follows them.
constexpr std::array<std::string_view, 6> kToolkitFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync",
                                                           "qmljsdebugger"};
// Options that take a value: "-style fusion" consumes the next argument, while "-style=fusion"
// does not.
constexpr std::array<std::string_view, 11> kToolkitOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "display", "geometry", "style", "stylesheet"};

bool Contains(auto& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

ProgramArguments ReadProgramArguments(int argc, const char* const* argv, const std::string& version)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help")
            return {ProgramArguments::Action::Help, std::string(kUsage)};
        if (argument == "--version")
            return {ProgramArguments::Action::Version, "lumitag " + version + "\n"};
        // Plain arguments such as a folder or photo path, and a lone "-", are left for the caller.
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        // "-style" and "--style" both give the name "style"; any text from "=" on is cut off.
        std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
        name = name.substr(0, name.find('='));
        // The prefix test also accepts qmljsdebugger forms that carry a suffix.
        if (Contains(kToolkitFlags, name) || name.starts_with("qmljsdebugger"))
            continue;
        if (Contains(kToolkitOptionsWithValue, name)) {
            if (argument.find('=') == std::string_view::npos)
                ++i;
            continue;
        }
        return {ProgramArguments::Action::Refuse,
                "lumitag: unknown option '" + std::string(argument) + "'\n" + std::string(kUsage)};
    }
    // No option needing action was found: Run with empty text.
    return {};
}

}  // namespace lumitag
