#include "util/ProgramLaunch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivUtil {

namespace {

constexpr long kPollNanoseconds = 20'000'000;

// What the watcher reports on its pipe.
constexpr char kRunning = '0';
constexpr char kFailed = '1';

// Runs in the watcher, a child of a child of this process: only calls that
// are safe after fork() in a threaded program. Starts the program and tells
// through report whether it failed within graceMs.
[[noreturn]] void Watch(const char* program, char* const* argv, const char* folder, int graceMs, int report)
{
    int execStatus[2];
    if (::pipe2(execStatus, O_CLOEXEC) != 0) {
        (void)!::write(report, &kFailed, 1);
        ::_exit(0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (*folder == '\0' || ::chdir(folder) == 0)
            ::execv(program, argv);
        const int error = errno;
        (void)!::write(execStatus[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(execStatus[1]);
    // The reader of report may be gone; its end must not kill the watcher.
    ::signal(SIGPIPE, SIG_IGN);
    char outcome = kFailed;
    int error = 0;
    if (child > 0 && ::read(execStatus[0], &error, sizeof error) == 0) {
        outcome = kRunning;
        const timespec pause{0, kPollNanoseconds};
        for (long waited = 0; waited < graceMs * 1'000'000L; waited += kPollNanoseconds) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                outcome = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kRunning : kFailed;
                break;
            }
            ::nanosleep(&pause, nullptr);
        }
    }
    (void)!::write(report, &outcome, 1);
    ::_exit(0);
}

}  // namespace

bool StartProgramWatched(const TLaunchCommand& command, int graceMs, QObject* context,
                         std::function<void()> onFailure)
{
    if (command.arguments.empty())
        return false;
    const std::string program = ResolvedProgram(command.arguments.front());
    if (program.empty())
        return false;

    // Everything the children use is made before fork().
    std::vector<char*> argv;
    for (const auto& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    // The first child only makes the watcher and ends, so the watcher and
    // the program belong to init, not to this process.
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(report[0]);
        ::setsid();
        if (::fork() == 0)
            Watch(program.c_str(), argv.data(), command.workingFolder.c_str(), graceMs, report[1]);
        ::_exit(0);
    }
    ::close(report[1]);
    if (first < 0) {
        ::close(report[0]);
        return false;
    }
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }

    const int fd = report[0];
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, onFailure] {
        char outcome = kRunning;
        const bool failed = ::read(fd, &outcome, 1) == 1 && outcome == kFailed;
        notifier->setEnabled(false);
        notifier->deleteLater();
        if (failed)
            onFailure();
    });
    return true;
}

}  // namespace kivUtil
