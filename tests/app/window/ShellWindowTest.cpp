// The options tab's context-menu box and external editor, and the double
// click on the file list, driven through the real window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/ShellRegistration.h"
#include "app/window/Frmmainmodule.h"
#include "options/LumitagOptions.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/ShellTestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;
using namespace shelltest;

namespace {

// The entry names the tests expect in English and in French.
const char* kEnglishVerb = "See in Lumitag";
const char* kFrenchVerb = "Voir dans Lumitag";

// The folder the shell entries are written to, under the scratch home.
std::string DataFolder() { return ScratchHome() + "data/"; }

lumitag::ShellRegistration Registration()
{
    // A registration for the same data folder and executable, used to find and check the entries
    // the window wrote.
    return lumitag::ShellRegistration(DataFolder(), lumitag::RunningExecutable());
}

// The files below the data folder with their texts.
std::map<std::string, std::string> Entries()
{
    // A missing data folder means no entries, so the map is empty.
    std::map<std::string, std::string> entries;
    if (!fs::exists(DataFolder()))
        return entries;
    for (const auto& file : fs::recursive_directory_iterator(DataFolder())) {
        // Folders are skipped, so a folder left empty after entries are removed does not count as
        // an entry.
        if (file.is_directory())
            continue;
        std::ifstream in(file.path());
        // Keyed by the path relative to the data folder, so two listings can be compared whatever
        // the scratch location.
        entries[fs::relative(file.path(), DataFolder()).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return entries;
}

void SetLanguage(TfrmMain& window, int language)
{
    // The index is set and the handler called directly, so the language change runs as a choice in
    // the box would.
    window.cbLanguage->setCurrentIndex(language);
    window.cbLanguageClick();
}

void StartWithLanguage(int language)
{
    ResetOptions();
    // The defaults are saved with the given language, so the next window opened starts in that
    // language.
    LumitagOptions().ResetToDefaults();
    LumitagOptions().language = language;
    LumitagOptions().Save();
}

class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetOptions();
        // Each test starts with no shell entries on disk.
        fs::remove_all(DataFolder());
    }
    ScratchDir scratch;
};

TEST_F(ShellWindowTest, TheBoxRegistersTheEntriesOfTheCurrentLanguage)
{
    auto window = OpenWindow();
    EXPECT_FALSE(window->chkShellRegister->isChecked());
    EXPECT_TRUE(Entries().empty());

    window->chkShellRegister->click();
    // The command the entries run: the quoted running executable followed by the file placeholder.
    const std::string exec = "\"" + lumitag::RunningExecutable() + "\" %f";
    const auto menu = Registration().ServiceMenuPath(lumitag::ShellKey::Folder, kEnglishVerb);
    // The English folder entry must hold its name, icon and command as consecutive lines.
    EXPECT_NE(Entries()[fs::relative(menu, DataFolder()).string()].find("Name=" + std::string(kEnglishVerb) +
                                                                        "\nIcon=org.example.lumitag\nExec=" + exec),
              std::string::npos);
    const auto english = Entries();
    // One language writes seven files.
    EXPECT_EQ(english.size(), 7u);

    SetLanguage(*window, 1);
    // The box shows whether the current language's entries exist, and after the switch to French
    // none do.
    EXPECT_FALSE(window->chkShellRegister->isChecked()) << "only the English entries exist";
    EXPECT_EQ(Entries(), english);

    window->chkShellRegister->click();
    EXPECT_TRUE(Registration().IsRegistered(kFrenchVerb));
    // Ticking in French adds French entries beside the English ones, fourteen in all.
    EXPECT_EQ(Entries().size(), 14u);

    window->chkShellRegister->click();
    EXPECT_EQ(Entries(), english) << "unticking removes the French entries only";

    SetLanguage(*window, 0);
    // Back in English the box is ticked again, since the English entries are still there.
    EXPECT_TRUE(window->chkShellRegister->isChecked());
    window->chkShellRegister->click();
    // Unticking now removes the English entries, leaving none.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ShellWindowTest, ReadingTheRegistrationWritesNothing)
{
    // Only the English folder entry, with a text the program would not write.
    const std::string menu = Registration().ServiceMenuPath(lumitag::ShellKey::Folder, kEnglishVerb);
    fs::create_directories(fs::path(menu).parent_path());
    // A hand-written entry under the English name, with a text the window would not produce.
    std::ofstream(menu) << "[Desktop Entry]\nName=kept as it is\n";
    const auto before = Entries();

    // Starting in English the box is ticked by the hand-written entry; starting in French it is
    // not.
    const std::pair<int, bool> starts[] = {{0, true}, {1, false}};
    for (const auto& [language, ticked] : starts) {
        SCOPED_TRACE(language);
        StartWithLanguage(language);
        auto window = OpenWindow();
        EXPECT_EQ(window->chkShellRegister->isChecked(), ticked);
        SetLanguage(*window, 1 - language);
        EXPECT_EQ(window->chkShellRegister->isChecked(), !ticked);
        // No control update is left running after the language switch.
        EXPECT_FALSE(window->UpdatingControls());
        // Opening the window and switching languages read the entries and leave the file
        // unchanged.
        EXPECT_EQ(Entries(), before);
    }
}

TEST_F(ShellWindowTest, AFolderThatRefusesTheEntriesLeavesTheBoxUnticked)
{
    // A file where the folder of KDE's entries belongs: they cannot be written.
    fs::create_directories(DataFolder());
    // A plain file stands where a folder of entries must go, so writing them fails.
    std::ofstream(DataFolder() + "kio") << "not a folder";
    auto window = OpenWindow();
    window->chkShellRegister->click();
    // The failed registration leaves the box unticked.
    EXPECT_FALSE(window->chkShellRegister->isChecked());
    fs::remove(DataFolder() + "kio");
}

// ---- the external editor

class EditorTest : public ShellWindowTest {
protected:
    // A script that records its working folder and its arguments.
    std::string MakeEditor()
    {
        // The script prints its working folder and then each argument on its own line.
        const std::string editor = scratch.file("editor.sh");
        std::ofstream(editor) << "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" << Record() << ".part'\n"
                              << "mv '" << Record() << ".part' '" << Record() << "'\n";
        // Owner read, write and execute, so the script can be run.
        fs::permissions(editor, fs::perms::owner_all);
        return editor;
    }
    std::string Record() const { return scratch.file("record.txt"); }
    std::string Photos() const { return scratch.file("My photos/"); }
    // What the editor recorded once it has run; "" when it never did.
    std::string Recorded() const
    {
        // Waits up to five seconds for the record to appear.
        if (!WaitFor([&] { return fs::exists(Record()); }, 5000))
            return {};
        std::ifstream in(Record());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The photos' folder as the editor's working folder prints it.
    std::string PhotosFolder() const
    {
        std::string folder = Photos();
        // Drops the trailing slash, which pwd does not print.
        folder.pop_back();
        return folder;
    }

    // The window opened on the photo, which is selected.
    std::unique_ptr<TfrmMain> OpenOn(const std::string& photoName)
    {
        fs::create_directories(Photos());
        MakePhoto(Photos() + photoName);
        // Opening on the photo itself selects it in the list.
        auto window = OpenWindow({QString::fromStdString(Photos() + photoName)});
        EXPECT_EQ(window->SelectedFileName(), photoName);
        return window;
    }
};

TEST_F(EditorTest, TheEditorGetsTheFileNameInTheFilesFolder)
{
    const std::pair<std::string, std::string> cases[] = {
        {"my photo.jpg", "my photo.jpg"},
        {"-rf.jpg", "./-rf.jpg"},  // never an option to the editor
    };
    for (const auto& [photo, argument] : cases) {
        SCOPED_TRACE(photo);
        // Removes the previous case's record so the wait sees only this run.
        fs::remove(Record());
        auto window = OpenOn(photo);
        LumitagOptions().external_editor = MakeEditor();
        WarningCatcher warnings;
        window->lvFilesDblClick();
        // The editor runs in the photo's folder and gets the name relative to it.
        EXPECT_EQ(Recorded(), PhotosFolder() + "\n" + argument + "\n");
        EXPECT_TRUE(warnings.texts().empty());
    }
}

// Takes the addresses that the program hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every address received, in order.
    std::vector<QUrl> urls;
public slots:
    // The slot name matches the method name given to setUrlHandler.
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(EditorTest, AnEditorThatCannotStartGivesTheFailureBox)
{
    std::ofstream(scratch.file("notes.txt")) << "not a program";
    // An empty setting, a missing file, a text file that is no program and a folder: none can be
    // started.
    const std::string editors[] = {"", scratch.file("missing-editor"), scratch.file("notes.txt"), scratch.path()};
    auto window = OpenOn("IMG_0001.jpg");
    for (const auto& editor : editors) {
        SCOPED_TRACE(editor);
        LumitagOptions().external_editor = editor;
        WarningCatcher warnings;
        window->lvFilesDblClick();
        // The test waits for the box instead of expecting it right after the double click.
        ASSERT_TRUE(WaitFor([&] { return !warnings.texts().empty(); }));
        EXPECT_EQ(warnings.texts(), std::vector<std::string>{"Failed to launch application:\n" + editor +
                                                             "\non picture:\n\"IMG_0001.jpg\"\n"
                                                             "Check external editor setting."});
    }
}

TEST_F(EditorTest, AnEditorThatEndsAtOnceWithAnErrorGivesTheFailureBox)
{
    const std::string editor = scratch.file("no-display-editor");
    // The script starts, writes an error and exits with status 1 at once.
    std::ofstream(editor) << "#!/bin/sh\necho 'cannot open display' >&2\nexit 1\n";
    fs::permissions(editor, fs::perms::owner_all);
    auto window = OpenOn("IMG_0003.jpg");
    LumitagOptions().external_editor = editor;
    WarningCatcher warnings;
    window->lvFilesDblClick();
    ASSERT_TRUE(WaitFor([&] { return !warnings.texts().empty(); }, 5000));
    EXPECT_EQ(warnings.texts(), std::vector<std::string>{"Failed to launch application:\n" + editor +
                                                         "\non picture:\n\"IMG_0003.jpg\"\n"
                                                         "Check external editor setting."});
}

TEST_F(EditorTest, AWrappedEditorStartsThroughItsDesktopEntry)
{
    // As Snap and Flatpak programs are: a wrapper, options and a field code.
    const std::string program = MakeEditor();
    const std::string entry = scratch.file("viewer.desktop");
    // The command wraps the program in env, adds an option and ends in the %U field code, which
    // stands for the file as a URL.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=env LANG=C \"" << program
                         << "\" --new-window %U\n";
    auto window = OpenOn("my photo.jpg");
    LumitagOptions().external_editor = entry;
    WarningCatcher warnings;
    window->lvFilesDblClick();
    // The editor gets the option and then the picture's fully encoded file URL, with the photo's
    // folder as its working folder.
    EXPECT_EQ(Recorded(), PhotosFolder() + "\n--new-window\n" +
                            QUrl::fromLocalFile(QString::fromStdString(Photos() + "my photo.jpg")).toString(QUrl::FullyEncoded).toStdString() +
                            "\n");
    // Waits long enough for a late failure box to show before checking that none came.
    ProcessEvents(1800);
    EXPECT_TRUE(warnings.texts().empty());
}

TEST_F(EditorTest, ALibraryAsEditorOpensThePictureWithTheDesktop)
{
    UrlCatcher catcher;
    // File addresses handed to the desktop go to the catcher instead of opening anything.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    auto window = OpenOn("IMG_0002.jpg");
    // The extension is matched in either case.
    for (const char* library : {"/opt/viewer/Viewer.DLL", "/opt/viewer/viewer.dll"}) {
        LumitagOptions().external_editor = library;
        WarningCatcher warnings;
        window->lvFilesDblClick();
        ProcessEvents(100);
        EXPECT_TRUE(warnings.texts().empty());
    }
    // Unset so that later tests are not routed to the catcher.
    QDesktopServices::unsetUrlHandler("file");
    const QUrl picture = QUrl::fromLocalFile(QString::fromStdString(Photos() + "IMG_0002.jpg"));
    // Each double click handed the same picture's address to the desktop once.
    EXPECT_EQ(catcher.urls, (std::vector<QUrl>{picture, picture}));
}

TEST_F(EditorTest, TheEditorFieldStoresItsTextWhenLeft)
{
    auto window = OpenWindow();
    window->tabMain->setCurrentWidget(window->tabOptions);
    // Focus moves only in an active window, so the test waits for activation before focusing the
    // field.
    window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }));
    // Cleared so that only a stored change can set it.
    LumitagOptions().modified = false;

    window->txExternalEditor->setFocus();
    // Leaving the field unchanged stores nothing and leaves the options unmodified.
    window->txExternalEditorExit();  // left unchanged
    EXPECT_FALSE(LumitagOptions().modified);

    const std::string before = LumitagOptions().external_editor;  // the desktop's default viewer, if any
    window->txExternalEditor->setFocus();
    ASSERT_TRUE(WaitFor([&] { return window->txExternalEditor->hasFocus(); }));
    window->txExternalEditor->selectAll();
    QTest::keyClicks(window->txExternalEditor, "/usr/bin/gimp");
    EXPECT_EQ(LumitagOptions().external_editor, before) << "nothing is stored while typing";
    EXPECT_FALSE(LumitagOptions().modified);
    // Moving focus to another control leaves the field and stores its text.
    window->cbLanguage->setFocus();
    ASSERT_TRUE(WaitFor([] { return LumitagOptions().external_editor == "/usr/bin/gimp"; }));
    EXPECT_TRUE(LumitagOptions().modified);
}

TEST_F(EditorTest, TheEditorFieldIsStoredOnCloseAsWhenLeft)
{
    auto window = OpenWindow();
    window->tabMain->setCurrentWidget(window->tabOptions);
    window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }));
    window->txExternalEditor->setFocus();
    ASSERT_TRUE(WaitFor([&] { return window->txExternalEditor->hasFocus(); }));
    window->txExternalEditor->selectAll();
    QTest::keyClicks(window->txExternalEditor, "/usr/bin/darktable");
    // Closing the window while the field still has focus stores its text as leaving it would.
    window->close();

    // Reloading from the options file shows that the value was saved, not only held in memory.
    LumitagOptions().Load();
    EXPECT_EQ(LumitagOptions().external_editor, "/usr/bin/darktable") << "written to the options file";
}

TEST_F(EditorTest, TheEditorButtonChoosesAProgram)
{
    auto window = OpenWindow();
    const std::string editor = MakeEditor();
    const QString before = window->txExternalEditor->text();
    LumitagOptions().modified = false;
    {
        // A cancelled dialog leaves the field and the options as they were.
        FileDialogDriver cancel([](QFileDialog* shown) { shown->reject(); });
        window->btExternalEditor->click();
        EXPECT_TRUE(cancel.ran());
    }
    EXPECT_EQ(window->txExternalEditor->text(), before);
    EXPECT_FALSE(LumitagOptions().modified);

    FileDialogDriver choose([&](QFileDialog* shown) {
        EXPECT_EQ(shown->windowTitle(), "External image editor:");
        // The dialog opens in /usr/bin and accepts only an existing file.
        EXPECT_EQ(shown->directory().absolutePath(), "/usr/bin");
        EXPECT_EQ(shown->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(shown->defaultSuffix(), "") << "Linux programs have no extension";
        // The name is typed into the dialog's own file name field and accepted, as a user would
        // do.
        shown->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(editor));
        PressAccept(shown);
    });
    window->btExternalEditor->click();
    EXPECT_TRUE(choose.ran());
    EXPECT_EQ(window->txExternalEditor->text().toStdString(), editor);
    EXPECT_EQ(LumitagOptions().external_editor, editor);
    // The chosen program is shown in the field and stored in the options at once.
    EXPECT_TRUE(LumitagOptions().modified);
}

}  // namespace

#include "ShellWindowTest.moc"
