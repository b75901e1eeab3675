// The window as the desktop meets it: Qt's own texts and the keyboard
// shortcuts in both languages, and where the window opens.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "app/WindowState.h"
#include "app/window/Frmmainmodule.h"
#include "options/LumitagOptions.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Sets the combo box, then runs its click handler to apply the choice; index 0 gives the English
// texts and 1 the French ones in these tests.
void SetLanguage(TfrmMain& window, int language)
{
    window.cbLanguage->setCurrentIndex(language);
    window.cbLanguageClick();
}

// Drops mnemonic markers so a text compares with a plain word; a doubled && loses both characters.
QString WithoutAmpersands(QString text)
{
    return text.remove('&');
}

// What a fresh standard button and an edit box's menu say.
std::pair<QString, QStringList> ToolkitTexts()
{
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QLineEdit edit;
    // The standard context menu comes without a parent, so it is owned and deleted here.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList actions;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            actions << WithoutAmpersands(action->text()).section('\t', 0, 0);
    return {WithoutAmpersands(box.button(QDialogButtonBox::Cancel)->text()), actions};
}

TEST(ToolkitTexts, FollowTheLanguageAtOnce)
{
    ResetOptions();
    auto window = OpenWindow();
    EXPECT_EQ(ToolkitTexts().first, "Cancel");
    EXPECT_TRUE(ToolkitTexts().second.contains("Copy"));

    SetLanguage(*window, 1);
    // The switch to French runs before this check, so it is exercised even where the catalogue is
    // missing and the comparisons below are skipped.
    if (!fs::exists("/usr/share/qt6/translations/qtbase_fr.qm"))
        GTEST_SKIP() << "qt6-translations-l10n is not installed (scripts/install-deps.sh): skipping";
    EXPECT_EQ(ToolkitTexts().first, "Annuler");
    EXPECT_TRUE(ToolkitTexts().second.contains("Copier")) << ToolkitTexts().second.join(", ").toStdString();

    SetLanguage(*window, 0);
    EXPECT_EQ(ToolkitTexts().first, "Cancel");
    SetLanguage(*window, 1);
    // Destroying the window while French is selected must bring the toolkit back to English.
    window.reset();
    EXPECT_EQ(ToolkitTexts().first, "Cancel") << "the window takes its translation along";
}

// The letter after each "&" of the texts that the widget and its children
// show, lower case, with the text it came from.
void CollectAccelerators(const QWidget* root, std::multimap<QChar, QString>& found)
{
    const auto add = [&](const QString& text) {
        // The next search starts at i + 2, so a literal "&&" gives no letter: in "Save && &Quit"
        // the & at 5 is passed over and the one at 8 yields 'q', lower-cased so upper and lower
        // case count as one Alt key. A trailing & ends the loop through the size check.
        for (qsizetype i = text.indexOf('&'); i >= 0 && i + 1 < text.size(); i = text.indexOf('&', i + 2)) {
            if (text[i + 1] != '&')
                found.emplace(text[i + 1].toLower(), text);
        }
    };
    const auto visit = [&](const QWidget* widget) {
        // A widget hidden in its own right adds nothing; the chain takes the first matching type,
        // so each widget gives at most one text.
        if (widget->isHidden())
            return;
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            add(button->text());
        else if (const auto* label = qobject_cast<const QLabel*>(widget))
            add(label->text());
        else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            add(group->title());
    };
    visit(root);
    for (const QWidget* child : root->findChildren<QWidget*>())
        visit(child);
}

TEST(Accelerators, EachLetterOncePerTabAndWindowInBothLanguages)
{
    ResetOptions();
    auto window = OpenWindow();
    for (const int language : {0, 1}) {
        SetLanguage(*window, language);
        // Always on show: the folder group and the tab titles.
        std::multimap<QChar, QString> windowLevel;
        // The folder group and the tab titles compete with every tab's letters, so they are
        // gathered once per language and copied into each tab's map.
        CollectAccelerators(window->GroupBox1, windowLevel);
        for (int i = 0; i < window->tabMain->count(); ++i) {
            const QString title = window->tabMain->tabText(i);
            const qsizetype ampersand = title.indexOf('&');
            if (ampersand >= 0 && ampersand + 1 < title.size())
                windowLevel.emplace(title[ampersand + 1].toLower(), title);
        }
        // Guards against a pass where nothing was collected.
        EXPECT_GE(windowLevel.size(), 5u);

        for (QWidget* tab : {window->tabEXIF, window->tabRename, window->tabOptions}) {
            std::multimap<QChar, QString> shown = windowLevel;
            CollectAccelerators(tab, shown);
            // upper_bound jumps to the next distinct letter, so each letter is checked once with
            // all its texts; two texts sharing one fail with both named.
            for (auto it = shown.begin(); it != shown.end(); it = shown.upper_bound(it->first)) {
                QStringList texts;
                for (auto same = it; same != shown.upper_bound(it->first); ++same)
                    texts << same->second;
                EXPECT_EQ(texts.size(), 1) << "language " << language << ", tab "
                                           << window->tabMain->tabText(window->tabMain->indexOf(tab)).toStdString()
                                           << ": Alt+" << QString(it->first).toStdString() << " in "
                                           << texts.join(" | ").toStdString();
            }
        }
    }
}

TEST(PlatformTexts, NameTheFileManagerAndTheModificationDate)
{
    ResetOptions();
    auto window = OpenWindow();
    EXPECT_EQ(window->chkShellRegister->text(), "Add 'See in Lumitag' to the file manager's context menu");
    EXPECT_EQ(window->chkChangeFileDate->toolTip(),
              "The modification date of files will be set from the EXIF date as soon as the validate button is used");
    SetLanguage(*window, 1);
    EXPECT_EQ(window->chkShellRegister->text(),
              "Ajouter \"Voir dans Lumitag\" au menu contextuel du gestionnaire de fichiers");
    EXPECT_EQ(window->chkChangeFileDate->toolTip(), "La date de modification des fichiers sera modifiée à partir de "
                                                    "la date EXIF dès que le bouton Valider sera utilisé");
}

class WindowPlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetOptions();
        // Removing the state file makes each test a first start, and TearDown leaves none behind
        // for the next.
        fs::remove(lumitag::WindowStatePath());
    }
    void TearDown() override { fs::remove(lumitag::WindowStatePath()); }
    static QRect Primary() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

// The offscreen screen is smaller than the window's minimum size, which the
// window keeps: positions are compared, and sizes where the window chose them.
// The run "window_placement_on_a_wide_screen" gives the window room to be
// centred.
TEST_F(WindowPlacementTest, CentredFirstThenAsLeftUnlessOffScreen)
{
    QRect left;
    {
        auto window = OpenWindow();
        const QRect centred = lumitag::PlaceWindow(std::nullopt, {Primary()}, window->size());
        EXPECT_LE((window->geometry().topLeft() - centred.topLeft()).manhattanLength(), 2)
            << "the platform may keep a frame's width off the edge";
        // The minimum size is one the small offscreen screen lets the window keep, so this
        // geometry is the one expected after reopening.
        window->setGeometry(QRect(Primary().topLeft() + QPoint(30, 20), window->minimumSize()));
        ProcessEvents();
        left = window->geometry();
        window->close();
    }
    // Geometry goes to its own state file; saving it must not create the options file.
    EXPECT_FALSE(fs::exists(LumitagOptions().IniPath())) << "the options file is not touched";
    {
        auto window = OpenWindow();
        EXPECT_EQ(window->geometry(), left);
    }

    // A screen that is no longer there.
    const lumitag::TWindowGeometry gone{QRect(Primary().right() + 500, Primary().top() + 10, 500, 400), false};
    ASSERT_TRUE(lumitag::SaveWindowGeometry(lumitag::WindowStatePath(), gone));
    auto window = OpenWindow();
    // The window may have grown past the stored 500x400 to its layout's minimum, so the expected
    // position is computed at the shown size.
    const lumitag::TWindowGeometry shown{QRect(gone.normal.topLeft(), window->size()), false};
    const QPoint centred = lumitag::PlaceWindow(shown, {Primary()}, QSize()).topLeft();
    EXPECT_LE((window->geometry().topLeft() - centred).manhattanLength(), 2)
        << "centred at the size it is shown at, at least its layout's";
    EXPECT_TRUE(Primary().contains(window->geometry().topLeft()));
}

// The height the user gave the file list against the preview comes back
// with the window.
TEST_F(WindowPlacementTest, TheSplitterIsKeptWithTheWindow)
{
    int listHeight = 0;
    {
        auto window = OpenWindow();
        const QList<int> sizes = window->Splitter1->sizes();
        ASSERT_EQ(sizes.size(), 2);
        // Moves the handle halfway into the second pane and keeps the total: sizes 200 and 300
        // become 350 and 150.
        listHeight = sizes[0] + sizes[1] / 2;
        window->Splitter1->setSizes({listHeight, sizes[0] + sizes[1] - listHeight});
        ProcessEvents();
        // Read back after the events run, since the splitter may adjust the request to its panes'
        // minimums; the reopened window must give this value.
        listHeight = window->Splitter1->sizes()[0];
        EXPECT_NE(listHeight, sizes[0]);
        window->close();
    }
    auto window = OpenWindow();
    EXPECT_EQ(window->Splitter1->sizes()[0], listHeight);
}

// The French window is wider than the English one: it is centred at the
// size it is shown at, not at the size it had before its layout grew it.
TEST_F(WindowPlacementTest, CentredInFrenchToo)
{
    fs::create_directories(fs::path(LumitagOptions().IniPath()).parent_path());
    // Writing language=1 before the window opens makes it build in French from the start, so
    // placement sees the wider French layout.
    std::ofstream(LumitagOptions().IniPath()) << "[Options]\nlanguage=1\n";
    auto window = OpenWindow();
    ASSERT_EQ(LumitagOptions().language, 1);
    const QRect centred = lumitag::PlaceWindow(std::nullopt, {Primary()}, window->size());
    EXPECT_LE((window->geometry().topLeft() - centred.topLeft()).manhattanLength(), 2);
    // The centre can only match when the window is narrower than the screen.
    if (Primary().width() > window->width()) {
        EXPECT_LE(std::abs(window->geometry().center().x() - Primary().center().x()), 2);
    }
    window->close();
    // Keeps the French setting from reaching later tests.
    ResetOptions();
}

}  // namespace
