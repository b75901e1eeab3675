// The program's own options, read before any window-system connection is
// made, so that --help and --version work without a display.
#pragma once

#include <string>

namespace lumitag {

struct ProgramArguments {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    std::string text;  // the usage, the version line, or the refusal with the usage
};

// Looks at argv without changing it. The toolkit's own options (-platform,
// -style, ...) are left for it; "--" ends the options.
ProgramArguments ReadProgramArguments(int argc, const char* const* argv, const std::string& version);

}  // namespace lumitag
