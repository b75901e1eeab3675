// The program's own options work without any display: the program is run
// with no display variables and the default platform.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and error together
};

// Unsets all three display variables. The program path is quoted, but the arguments are not, so
// the shell splits them into words; "2>&1" merges errors into the output.
Outcome RunWithoutDisplay(const std::string& arguments)
{
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" LUMITAG_PROGRAM "' " +
                                arguments + " 2>&1";
    Outcome run;
    FILE* pipe = popen(command.c_str(), "r");
    // If the pipe cannot be opened, status stays -1 and output stays empty.
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    // Reads until fread returns 0, at end of output or on an error.
    while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A run ended by a signal counts as -1, so only real exit codes can match a case.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ProgramArguments, HelpAndVersionNeedNoDisplayAndUnknownOptionsAreRefused)
{
    const struct {
        const char* arguments;
        int status;
        const char* shown;
    } cases[] = {
        {"--help", 0, "Usage: lumitag [FOLDER | PHOTO]"},
        {"-h", 0, "Usage: lumitag [FOLDER | PHOTO]"},
        {"--version", 0, "lumitag " LUMITAG_VERSION "\n"},
        {"/tmp --help", 0, "Usage: lumitag"},
        {"--frobnicate", 2, "lumitag: unknown option '--frobnicate'\nUsage: lumitag"},
        {"-x /tmp", 2, "lumitag: unknown option '-x'\nUsage: lumitag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = RunWithoutDisplay(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        // rfind from position 0 matches only at the start, so the output must begin with the
        // expected text.
        EXPECT_EQ(run.output.rfind(c.shown, 0), 0u) << run.output;
    }
}

}  // namespace
