// The "Shift dates" dialog driven with the keyboard: two cameras put in
// step by a pair of photos, the preview before anything is written, one
// undo for the whole change, a bad offset refused, and its texts and
// accelerators in both languages. With LUMITAG_SCREENSHOT_DIR set, the
// previewed dialog is saved there in each language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <map>

#include "app/ShiftDatesDialog.h"
#include "app/window/Frmmainmodule.h"
#include "catalogue/PhotoDates.h"
#include "exif/Exif_stl.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

using namespace testsupport;

namespace {

class ShiftDatesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiApp();
        ResetOptions();
        LUMITAG_REQUIRE_SAMPLES();
        QLocale::setDefault(QLocale::c());
        for (const char* name : {"Canon_40D.jpg", "Nikon_D70.jpg", "Canon_40D_photoshop_import.jpg"})
            CopyFile(SamplesDir() + "/" + name, photos.file(name));
    }

    // Opens the dialog for the whole list with the window's button.
    TShiftDatesDialog* OpenDialog(TfrmMain& window)
    {
        // EXPECT rather than ASSERT, because gtest's fatal asserts only work in functions that
        // return void. Failures are recorded here and nullptr is returned, so the caller can
        // ASSERT on it.
        auto* button = window.findChild<QPushButton*>("btShiftDates");
        EXPECT_TRUE(button && button->isVisible());
        if (!button)
            return nullptr;
        // The click opens the dialog, which is then looked up by object name among the window's
        // children.
        QTest::mouseClick(button, Qt::LeftButton);
        auto* dialog = window.findChild<TShiftDatesDialog*>("dlgShiftDates");
        EXPECT_TRUE(dialog && dialog->isVisible());
        if (dialog) {
            // Keyboard input below goes to the active window, so the dialog must be exposed and
            // active before any accelerator is sent.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            dialog->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        }
        return dialog;
    }

    // Reads the photo's EXIF and gives its original date-time parts. It gives nullopt when the
    // file can't be read as a JPEG, or when no original date comes back.
    static std::optional<lumitag::DateTimeParts> Original(const std::string& path)
    {
        Texif_stl exif;
        return exif.read_jpeg(path) ? lumitag::ReadExifDates(exif).original : std::nullopt;
    }

    // A button's accelerator clicks it as the mouse does, pressed a moment
    // first: the click is waited for.
    static void Alt(QWidget* dialog, Qt::Key key)
    {
        // The QPointer turns null if the accelerator closes and deletes the dialog, so the polling
        // below never touches a deleted widget.
        const QPointer<QWidget> open(dialog);
        QTest::keyClick(dialog, key, Qt::AltModifier);
        const auto pressed = [&] {
            if (open.isNull())
                return false;
            const auto buttons = open->findChildren<QAbstractButton*>();
            return std::any_of(buttons.begin(), buttons.end(), [](const QAbstractButton* b) { return b->isDown(); });
        };
        // Polls every 20 ms, at least once, until no button of the dialog is held down. It gives
        // up after 5 seconds, so a press that never releases can't hang the test.
        QElapsedTimer waited;
        waited.start();
        do
            QTest::qWait(20);
        while (pressed() && waited.elapsed() < 5000);
    }

    static void SaveScreenshot(QWidget* dialog, const char* name)
    {
        if (const char* folder = std::getenv("LUMITAG_SCREENSHOT_DIR"))
            dialog->grab().save(QString(folder) + "/" + name);
    }

    // state must be declared before stateHome, because members are built in declaration order and
    // stateHome's initializer reads state.path().
    ScratchDir state;
    ScopedEnvironment stateHome{"XDG_STATE_HOME", state.path()};
    ScratchDir photos;
};

// In pair mode the reference camera's photos stay put, and the second camera's photos are moved so
// that the chosen pair share one moment.
TEST_F(ShiftDatesWindowTest, APairOfPhotosPutsTheSecondCameraInStepAndOneUndoTakesItBack)
{
    const auto canonBefore = ReadBytes(photos.file("Canon_40D.jpg"));
    const auto nikonBefore = ReadBytes(photos.file("Nikon_D70.jpg"));
    auto window = OpenWindow({QString::fromStdString(photos.path())});
    auto* dialog = OpenDialog(*window);
    ASSERT_TRUE(dialog);
    // At least three entries, one per photo, so that both the reference and the second camera can
    // be picked by file name.
    ASSERT_GE(dialog->cbReference->count(), 3);
    Alt(dialog, Qt::Key_C);  // the camera pair
    ASSERT_TRUE(dialog->chkPair->isChecked());
    // The Canon photo as the reference, the Nikon one as the same moment on the second camera.
    Alt(dialog, Qt::Key_R);
    // Typing into the focused combo picks an entry by its text; the asserts below check which
    // entry was chosen.
    QTest::keyClicks(QApplication::focusWidget(), "Canon_40D.jpg");
    Alt(dialog, Qt::Key_S);
    QTest::keyClicks(QApplication::focusWidget(), "N");
    const std::string reference = dialog->cbReference->currentText().toStdString();
    const std::string second = dialog->cbSecond->currentText().toStdString();
    // rfind with position 0 is a prefix test: the reference entry begins with the file name
    // followed by a blank.
    ASSERT_EQ(reference.rfind("Canon_40D.jpg ", 0), 0u) << reference;
    // The second entry is recognised by the camera model in its text, not by its file name.
    ASSERT_NE(second.find("NIKON D70"), std::string::npos) << second;
    // The pair decides the offset, so the field is read-only yet already filled.
    EXPECT_FALSE(dialog->txOffset->isEnabled());
    EXPECT_FALSE(dialog->txOffset->text().isEmpty()) << "the pair gives the offset";
    Alt(dialog, Qt::Key_P);  // preview
    // One row per photo; on failure the status label says why the preview is empty.
    ASSERT_EQ(dialog->lvDates->topLevelItemCount(), 3) << dialog->lbStatus->text().toStdString();
    EXPECT_EQ(ReadBytes(photos.file("Nikon_D70.jpg")), nikonBefore) << "a preview writes nothing";
    // Maps file name (column 0) to the previewed new date (column 3), so rows are found whatever
    // order the list sorts them in.
    std::map<std::string, std::string> newDates;
    for (int i = 0; i < dialog->lvDates->topLevelItemCount(); ++i)
        newDates[dialog->lvDates->topLevelItem(i)->text(0).toStdString()] =
            dialog->lvDates->topLevelItem(i)->text(3).toStdString();
    // A photo from the reference camera is not moved, and its new-date cell says so.
    EXPECT_EQ(newDates["Canon_40D.jpg"], "(other camera)");
    // The reference entry's text carries the reference photo's date, so the Nikon's new date must
    // appear inside it.
    EXPECT_NE(reference.find(newDates["Nikon_D70.jpg"]), std::string::npos)
        << "the Nikon photo takes the reference's moment: " << reference << " / " << newDates["Nikon_D70.jpg"];
    // The timeline needs at least two cameras, here the Canon and the Nikon.
    ASSERT_GE(dialog->timeline->cameras().size(), 2u);
    SaveScreenshot(dialog, "shift-dates-en.png");

    const QPointer<TShiftDatesDialog> open(dialog);
    Alt(dialog, Qt::Key_A);  // apply
    EXPECT_TRUE(open.isNull() || !open->isVisible()) << "the dialog closes after a change";
    // Only the second camera is rewritten: the Canon file keeps every byte, and the Nikon's
    // original date now equals the Canon's.
    EXPECT_EQ(ReadBytes(photos.file("Canon_40D.jpg")), canonBefore) << "the first camera is left alone";
    EXPECT_EQ(Original(photos.file("Nikon_D70.jpg")), Original(photos.file("Canon_40D.jpg")));

    // The whole shift is a single undo step: one click of the caption undo button brings the Nikon
    // file back byte for byte.
    ASSERT_TRUE(window->btUndoCaption->isEnabled());
    window->btUndoCaption->click();
    EXPECT_EQ(ReadBytes(photos.file("Nikon_D70.jpg")), nikonBefore);
}

TEST_F(ShiftDatesWindowTest, ABadOffsetIsRefusedAndTheTextsAndAcceleratorsHoldInBothLanguages)
{
    const auto before = ReadBytes(photos.file("Canon_40D.jpg"));
    auto window = OpenWindow({QString::fromStdString(photos.path())});
    // Runs with language index 0, then 1. The accelerator letters differ between the languages, so
    // each key is chosen per round.
    for (const int language : {0, 1}) {
        window->cbLanguage->setCurrentIndex(language);
        window->cbLanguageClick();
        auto* dialog = OpenDialog(*window);
        ASSERT_TRUE(dialog);
        Alt(dialog, language == 0 ? Qt::Key_O : Qt::Key_D);  // the offset field
        ASSERT_TRUE(dialog->txOffset->hasFocus());
        // "1" alone is refused as an offset: the preview stays empty, Apply stays disabled and the
        // status shows the accepted form.
        QTest::keyClicks(dialog->txOffset, "1");
        Alt(dialog, Qt::Key_P);
        EXPECT_EQ(dialog->lvDates->topLevelItemCount(), 0);
        EXPECT_FALSE(dialog->btApply->isEnabled());
        // The French text has a no-break space before its colon, so the expected string carries
        // one too.
        EXPECT_EQ(dialog->lbStatus->text().toStdString(),
                  language == 0 ? "The offset is no offset: write it [+|-][D ]H:MM[:SS], such as +1:00 or -2 0:30."
                                : "Le décalage n'en est pas un\u00A0: écrivez-le [+|-][J ]H:MM[:SS], comme +1:00 ou -2 0:30.");

        // Every letter after "&" once in the dialog.
        std::multimap<QChar, QString> letters;
        // Only buttons and labels are scanned, and only the first '&' in each text. The letter is
        // lowercased, so an upper and a lower case letter count as the same key.
        for (const QWidget* widget : dialog->findChildren<QWidget*>()) {
            QString text;
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                text = button->text();
            else if (const auto* label = qobject_cast<const QLabel*>(widget))
                text = label->text();
            const qsizetype at = text.indexOf('&');
            if (at >= 0 && at + 1 < text.size())
                letters.emplace(text[at + 1].toLower(), text);
        }
        // Walking the multimap with upper_bound visits each distinct letter once, and each letter
        // must have a single owner.
        EXPECT_GE(letters.size(), 8u);
        for (auto it = letters.begin(); it != letters.end(); it = letters.upper_bound(it->first))
            EXPECT_EQ(letters.count(it->first), 1u) << "language " << language << ": Alt+"
                                                    << QString(it->first).toStdString();

        // A real offset, a zone and a preview for the screenshot.
        dialog->txOffset->clear();
        // A valid offset replaces the refused text.
        QTest::keyClicks(dialog->txOffset, "-1:00");
        Alt(dialog, language == 0 ? Qt::Key_Z : Qt::Key_F);  // the zone box
        // The zone accelerator checks the box; the zone itself is then typed straight into txZone.
        ASSERT_TRUE(dialog->chkZone->isChecked());
        QTest::keyClicks(dialog->txZone, "+02:00");
        Alt(dialog, Qt::Key_P);
        EXPECT_EQ(dialog->lvDates->topLevelItemCount(), 3);
        EXPECT_TRUE(dialog->btApply->isEnabled());
        SaveScreenshot(dialog, language == 0 ? "shift-dates-zone-en.png" : "shift-dates-fr.png");
        EXPECT_EQ(dialog->windowTitle().toStdString(), language == 0 ? "Shift dates" : "Décaler les dates");
        // Closing without Apply must leave every photo as it was.
        dialog->btClose->click();
        EXPECT_EQ(ReadBytes(photos.file("Canon_40D.jpg")), before) << "nothing written without Apply";
        // Lets the closed dialog's queued events run before the next language round opens a new
        // dialog.
        QCoreApplication::processEvents();
    }
}

// Photos that vanished after the preview are named in list order, the
// others are written, and the dialog stays open to say so.
TEST_F(ShiftDatesWindowTest, PhotosThatCannotBeWrittenAreNamedInOrderAndTheOthersAreShifted)
{
    const auto nikonBefore = Original(photos.file("Nikon_D70.jpg"));
    ASSERT_TRUE(nikonBefore);
    auto window = OpenWindow({QString::fromStdString(photos.path())});
    auto* dialog = OpenDialog(*window);
    ASSERT_TRUE(dialog);
    // A plain +1:00 with no camera pair moves every photo by one hour.
    QTest::keyClicks(dialog->txOffset, "+1:00");
    Alt(dialog, Qt::Key_P);
    ASSERT_EQ(dialog->lvDates->topLevelItemCount(), 3);
    // The Canon names are kept in preview order, the order in which their failures are expected in
    // the status.
    std::vector<std::string> canons;  // in the preview's order
    for (int i = 0; i < 3; ++i)
        if (const std::string name = dialog->lvDates->topLevelItem(i)->text(0).toStdString(); name != "Nikon_D70.jpg")
            canons.push_back(name);
    ASSERT_EQ(canons.size(), 2u);
    // Deleting both Canon files after the preview makes their writes fail on Apply.
    for (const std::string& name : canons)
        ASSERT_EQ(std::remove(photos.file(name).c_str()), 0);

    // Apply carries on past failed photos and still writes the Nikon.
    Alt(dialog, Qt::Key_A);
    ASSERT_TRUE(dialog->isVisible()) << "the dialog stays open to name the photos";
    const std::string status = dialog->lbStatus->text().toStdString();
    // The first failure ends with a newline before the second begins, so the status gives one line
    // per photo, in list order.
    const auto first = status.find("Failed to write: " + canons[0] + "\n");
    const auto second = status.find("Failed to write: " + canons[1]);
    EXPECT_NE(first, std::string::npos) << status;
    EXPECT_NE(second, std::string::npos) << status;
    EXPECT_LT(first, second) << status;
    const auto nikonAfter = Original(photos.file("Nikon_D70.jpg"));
    ASSERT_TRUE(nikonAfter);
    // One hour is 3600 seconds, so the Nikon photo was shifted even though the other writes
    // failed.
    EXPECT_EQ(lumitag::SecondsBetween(*nikonBefore, *nikonAfter), 3600);
    dialog->btClose->click();
}

}  // namespace
