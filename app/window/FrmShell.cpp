// File-manager context-menu entries and the external image editor.
#include "app/window/Frmmainmodule.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "app/ExtDialogs.h"
#include "app/ShellRegistration.h"
#include "app/kivUtilGui.h"
#include "localisation/Kivlocal.h"
#include "options/LumitagOptions.h"
#include "util/ProgramLaunch.h"
#include "util/kivUtil.h"

namespace {

// How long a started editor is watched for an exit with an error: a
// program that cannot open its display or a Flatpak that is not installed
// ends well within it.
constexpr int kEditorGraceMs = 1500;

}  // namespace

void TfrmMain::ReadShellRegistration()
{
    kivUtil::TBoolSaver guard(updatingControls);
    updatingControls = true;
    chkShellRegister->setChecked(lumitag::ShellRegistration::ForCurrentUser().IsRegistered(lumitag::ShellVerbName()));
}

void TfrmMain::btShellRegisterClick()
{
    if (updatingControls)
        return;
    const auto registration = lumitag::ShellRegistration::ForCurrentUser();
    const std::string verb = lumitag::ShellVerbName();
    const bool done = chkShellRegister->isChecked() ? registration.Register(verb) : registration.Unregister(verb);
    // A folder that refused the change must not leave the box claiming it.
    if (!done)
        ReadShellRegistration();
}

void TfrmMain::txExternalEditorExit()
{
    if (updatingControls)
        return;
    auto& options = LumitagOptions();
    const std::string editor = txExternalEditor->text().toStdString();
    if (editor != options.external_editor) {
        options.external_editor = editor;
        options.modified = true;
    }
}

void TfrmMain::btExternalEditorClick()
{
    // Linux programs carry no extension: the dialog shows every file and
    // appends none.
    const std::string chosen = kivUtil::SelectFile("", "", "", false, lbExternalEditor->text().toStdString(), this,
                                                   kivUtil::ProgramFilesFolder());
    if (chosen.empty())
        return;
    txExternalEditor->setText(QString::fromStdString(chosen));
    txExternalEditorExit();
}

void TfrmMain::lvFilesDblClick()
{
    const std::string path = SelectedFullFileName();
    if (path.empty())
        return;
    const std::string fileName = path.substr(path.rfind('/') + 1);
    const std::string editor = LumitagOptions().external_editor;

    // The editor may fail at once or, once started, end with an error; both
    // get the same answer.
    const auto failed = [editor, path, fileName] {
        if (kivUtil::EqualIgnoringCase(kivUtil::FileExtension(editor), "dll")) {
            kivUtil::OpenWithShell(path);
            return;
        }
        const std::string quotedName = "\"" + fileName + "\"";
        kivUtil::ShowWarning(TextOfKey("_failed_to_start_%s_on_picture_%s").c_str(), editor.c_str(),
                             quotedName.c_str());
    };
    if (!kivUtil::StartProgramWatched(kivUtil::EditorLaunchCommand(editor, path), kEditorGraceMs, this, failed))
        failed();
}
