// Program entry: the application object, its title, the main window and the
// message loop. An exception that escapes is shown in a box; the exit code is 0.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>

#include "app/ProgramArguments.h"
#include "app/ShellRegistration.h"
#include "app/window/Frmmainmodule.h"
#include "util/CleanExit.h"
#include "util/kivUtil.h"

int main(int argc, char* argv[])
{
    // Before the application object, which needs a display.
    using Action = lumitag::ProgramArguments::Action;
    const auto own = lumitag::ReadProgramArguments(argc, argv, LUMITAG_VERSION);
    if (own.action != Action::Run) {
        std::fputs(own.text.c_str(), own.action == Action::Refuse ? stderr : stdout);
        return own.action == Action::Refuse ? 2 : 0;
    }
    QApplication application(argc, argv);
    kivUtil::InstallCleanExit();
    const QString title = QString::fromStdString(kivUtil::ApplicationTitle());
    QApplication::setApplicationName("lumitag");
    // Lets the desktop match the window with the installed entry and its icon.
    QGuiApplication::setDesktopFileName(lumitag::ApplicationId());
    try {
        QStringList arguments = QApplication::arguments();
        arguments.removeFirst();
        TfrmMain window(arguments);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, title, QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
