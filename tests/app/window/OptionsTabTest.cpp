// The options tab, the language switch, the trace switch and closing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/VclWidgets.h"
#include "app/window/Frmmainmodule.h"
#include "options/LumitagOptions.h"
#include "support/ScratchDesktop.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "util/kivUtil.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Each test starts from reset options; IniPath gives where the options file is written.
class OptionsTabTest : public ::testing::Test {
protected:
    void SetUp() override { ResetOptions(); }
    std::string IniPath() const { return LumitagOptions().IniPath(); }
};

TEST_F(OptionsTabTest, ClosingWritesTheIniFileOnlyWhenSomethingChanged)
{
    {
        // The block destroys the window before the file is checked.
        auto window = OpenWindow();
        window->close();
    }
    // A window opened and closed with no change writes no options file.
    EXPECT_FALSE(fs::exists(IniPath()));

    {
        auto window = OpenWindow();
        window->tabMain->setCurrentWidget(window->tabOptions);
        // itemButton(1) is the second button of the radio group, stored as focus_action_option=1.
        window->optFocusAction->itemButton(1)->click();
        window->optDefaultDescription->itemButton(3)->click();
        window->chkChangeFileDate->click();
        // The clicks alone mark the options as modified, which is what makes closing write the
        // file.
        EXPECT_TRUE(LumitagOptions().modified);
        window->close();
    }
    const std::string ini = ReadText(IniPath());
    EXPECT_NE(ini.find("focus_action_option=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("default_description_option=3"), std::string::npos) << ini;
    EXPECT_NE(ini.find("change_file_date=1"), std::string::npos) << ini;

    // The next start shows what was stored.
    auto window = OpenWindow();
    EXPECT_EQ(window->optFocusAction->itemIndex(), 1);
    EXPECT_EQ(window->optDefaultDescription->itemIndex(), 3);
    EXPECT_TRUE(window->chkChangeFileDate->isChecked());
    // Loading the stored values at start does not mark them as modified.
    EXPECT_FALSE(LumitagOptions().modified);
}

// The recent folders are stored with ";" between them: a folder whose name
// holds one is left out of the stored list rather than coming back as two
// folders that do not exist. A list written before still reads as it did.
TEST_F(OptionsTabTest, AFolderNamedWithASemicolonIsNeverSplitAtTheNextStart)
{
    ScratchDir scratch;
    fs::create_directories(scratch.file("photos/semi;colon"));
    fs::create_directories(scratch.file("plain"));
    MakePhoto(scratch.file("photos/semi;colon/a.jpg"));
    // plain is opened first and the folder with the semicolon last, so the latter would be the
    // most recent.
    for (const std::string& folder : {scratch.file("plain"), scratch.file("photos/semi;colon")}) {
        auto window = OpenWindow({QString::fromStdString(folder)});
        // RootFolder ends with a slash added to the folder given.
        EXPECT_EQ(window->RootFolder(), folder + "/");
        window->close();
    }
    // No part of the semicolon folder's name reaches the options file.
    EXPECT_EQ(ReadText(IniPath()).find("semi"), std::string::npos);

    WarningCatcher warnings;
    auto window = OpenWindow();
    // Gives a warning about a missing folder time to arrive, so its absence means something.
    ProcessEvents(50);
    EXPECT_TRUE(warnings.texts().empty());
    // With the semicolon folder left out, plain/ is the most recent folder shown.
    EXPECT_EQ(window->cbLastDirs->currentText().toStdString(), scratch.file("plain/"));
    for (int i = 0; i < window->cbLastDirs->count(); ++i) {
        const std::string item = window->cbLastDirs->itemText(i).toStdString();
        EXPECT_EQ(item.find("semi"), std::string::npos) << item;
        // "colon/" is what splitting the name at its semicolon would have left.
        EXPECT_NE(item, "colon/");
    }
    window->close();

    // Written by an earlier version: two folders.
    std::ofstream(IniPath()) << "[Options]\nlast_dirs=" << scratch.file("plain/") << ";" << scratch.file("photos/") << "\n";
    // Load rereads the options file, reading the ";"-separated list as two folders.
    LumitagOptions().Load();
    EXPECT_EQ(LumitagOptions().last_dirs, (std::vector<std::string>{scratch.file("plain/"), scratch.file("photos/")}));
}

TEST_F(OptionsTabTest, StoredPatternMovesIntoTheRecentFormats)
{
    fs::create_directories(fs::path(IniPath()).parent_path());
    // The options file exists before the window opens, holding only a default_format.
    std::ofstream(IniPath()) << "[Options]\ndefault_format=%Y %I\n";
    auto window = OpenWindow();
    EXPECT_EQ(window->cbFormat->itemText(0), "%Y %I");
    // The stored pattern sits in front of the three default patterns, making four.
    EXPECT_EQ(window->cbFormat->count(), 4);  // before the three default patterns
    // Moving the pattern into the recent list clears default_format.
    EXPECT_TRUE(LumitagOptions().default_format.empty());
    window->close();
    const std::string ini = ReadText(IniPath());
    // The recent formats are written with ";" after each, the moved pattern first.
    EXPECT_NE(ini.find("last_formats=%Y %I;%Y-%M2-%D2.%ND2.%I;"), std::string::npos) << ini;
    EXPECT_NE(ini.find("default_format=\n"), std::string::npos) << ini;
}

TEST_F(OptionsTabTest, FrenchAndBackRestoresEveryText)
{
    auto window = OpenWindow();
    // Gathers texts from each kind of translated widget: button, group box title, tab, both lists'
    // headers, tooltip, radio item and labels.
    auto texts = [&] {
        return std::vector<QString>{window->btBrowse->text(),
                                    window->GroupBox1->title(),
                                    window->tabMain->tabText(0),
                                    window->lvFiles->headerItem()->text(0),
                                    window->lvRename->headerItem()->text(1),
                                    window->chkRecursive->toolTip(),
                                    window->optDefaultDescription->itemText(2),
                                    window->Label3->text(),
                                    window->lbDoublons->text()};
    };
    const auto english = texts();
    EXPECT_EQ(english[0], "&Browse");
    EXPECT_EQ(english[3], "File");
    EXPECT_EQ(english[7], "&Date:");
    // Text typed by the user must survive the language switch.
    window->txDescription->setText("kept");

    window->cbLanguage->setCurrentIndex(1);
    // The language handler is called by hand after the index changes.
    window->cbLanguageClick();
    const auto french = texts();
    EXPECT_EQ(french[0], "Parco&urir");
    EXPECT_EQ(french[3], "Fichier");
    EXPECT_EQ(french[6], QString::fromUtf8("Dernière description entrée"));
    // The French label puts a no-break space before the colon.
    EXPECT_EQ(french[7], QString::fromUtf8("&Date\u00A0:"));
    EXPECT_EQ(LumitagOptions().language, 1);
    EXPECT_EQ(window->txDescription->text(), "kept");

    window->cbLanguage->setCurrentIndex(0);
    window->cbLanguageClick();
    // Returning to English gives back every gathered text unchanged.
    EXPECT_EQ(texts(), english);
}

TEST_F(OptionsTabTest, AboutPanelAndTraceSwitch)
{
    auto window = OpenWindow();
    EXPECT_EQ(window->lbApplicationTitle->text(), "Lumitag version 1.8.0.0");
    EXPECT_FALSE(window->txEmail->text().isEmpty());

    // A double click on the group box turns tracing on; a second one turns it off.
    QTest::mouseDClick(window->GroupBox1, Qt::LeftButton);
    EXPECT_EQ(window->windowTitle(), "Trace On");
    // While tracing, the EXIF engine has a tracer; turning tracing off clears it again.
    EXPECT_NE(window->Exif().tracer, nullptr);
    QTest::mouseDClick(window->GroupBox1, Qt::LeftButton);
    EXPECT_EQ(window->windowTitle(), "Trace Off");
    EXPECT_EQ(window->Exif().tracer, nullptr);
}

TEST_F(OptionsTabTest, TracingWritesWhatTheEngineReadsToTheDesktopFile)
{
    ScratchDir folder;
    MakePhoto(folder.file("a.jpg"), {"Traced", "", "", 2004, 1, 1, 10, 0, 0});
    auto window = OpenWindow();
    // Calls the double-click handler directly to turn tracing on.
    window->GroupBox1DblClick();
    window->cbLastDirs->setEditText(QString::fromStdString(folder.path()));
    window->btRefreshClick();
    // The trace is read from the file kivUtil names for it.
    const std::string trace = ReadText(kivUtil::TraceFilePath());
    EXPECT_NE(trace.find("Reading file " + folder.file("a.jpg")), std::string::npos) << trace;
    // The trace also records the JPEG markers the engine read, with their positions.
    EXPECT_NE(trace.find("   Marker is SOS at position"), std::string::npos);
    // Tracing is turned off again so it does not stay on after the test.
    window->GroupBox1DblClick();
}

}  // namespace
