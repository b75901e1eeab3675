/*
 * Tests TranslateForm, which walks a form's controls and puts the chosen language's translation in
 * place of each key text, and the index and signal of TRadioGroup. TestForm builds one control of
 * each kind with keys as texts, and Texts gathers every text the walk may change in a fixed order
 * that the expected lists follow. The tests translate back and forth and check which texts change
 * and which stay. They also check what a control remembers between walks and that combo boxes keep
 * their selection without sending signals.
 */
#include "app/KivlocalForm.h"
#include "app/VclWidgets.h"
#include "localisation/Kivlocal.h"

#include "support/TestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QApplication& App() { return testsupport::GuiApp(); }

// A few controls of each kind the walk handles, created with keys as their
// design-time texts the way the main window creates its own.
struct TestForm {
    // Declared first so the application exists before form and the other widgets are built, since
    // members are initialised in declaration order.
    QApplication& app = App();
    QWidget form;
    // Each control is a child of form, so form deletes them; the two pages get a parent when
    // addTab reparents them to tabs.
    QLabel* label = new QLabel("_language", &form);
    QLabel* plainLabel = new QLabel("lbApplicationTitle", &form);
    QLabel* emptyLabel = new QLabel("", &form);
    QPushButton* button = new QPushButton("_browse", &form);
    QCheckBox* check = new QCheckBox("_recurse", &form);
    // "1" is no key, and the expected lists show that a line edit's text is never translated.
    QLineEdit* index = new QLineEdit("1", &form);
    QGroupBox* group = new QGroupBox("_other_options", &form);
    TRadioGroup* radio = new TRadioGroup(
        "_default_value_image_description", {"_nothing", "_file_name", "_last_description", "_first_description"},
        &form);
    QTreeWidget* list = new QTreeWidget(&form);
    QTabWidget* tabs = new QTabWidget(&form);
    QWidget* exifPage = new QWidget;
    QWidget* optionsPage = new QWidget;
    QComboBox* answers = new QComboBox(&form);
    QComboBox* folders = new QComboBox(&form);
    QComboBox* languages = new QComboBox(&form);

    TestForm()
    {
        button->setToolTip("_refresh_file_list_hint");
        check->setToolTip("_recurse_option_hint");
        list->setHeaderLabels({"_file_col", "_image_description_col", "Plain column"});
        tabs->addTab(exifPage, "_edit_exif_data");
        tabs->addTab(optionsPage, "_options");
        answers->addItems({"_done", "_yes", "_no"});
        answers->setCurrentIndex(1);
        // This editable combo box keeps its edit text "_no" and its items untouched in both
        // languages, as the expected lists show.
        folders->setEditable(true);
        folders->addItems({"_done", "/home/me/_yes/"});
        folders->setEditText("_no");
    }

    // Every text the walk may change, in one list.
    QStringList Texts() const
    {
        // The order matters: the tests compare this list element by element with their expected
        // lists.
        QStringList texts = {label->text(),       plainLabel->text(),    emptyLabel->text(),
                             button->text(),      button->toolTip(),     check->text(),
                             check->toolTip(),    index->text(),         group->title(),
                             radio->title(),      tabs->tabText(0),      tabs->tabText(1),
                             folders->currentText()};
        texts << radio->items();
        for (int column = 0; column < list->columnCount(); ++column)
            texts << list->headerItem()->text(column);
        for (const QComboBox* combo : {answers, folders, languages})
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        return texts;
    }
};

// The translations put a no-break space before the colon, as in "&Langue" + kNbsp + ":".
const QString kNbsp(QChar(0x00A0));

}  // namespace

TEST(TranslateForm, TranslatesEveryKindOfControlToFrenchAndBack)
{
    TestForm f;
    TranslateForm(&f.form, 1);
    EXPECT_EQ(CurrentLanguage(), 1);
    // Keys become translations with their & accelerators, while "lbApplicationTitle", "", "1",
    // "Plain column" and every text of the editable combo box stay as they are.
    const QStringList french = {
        "&Langue" + kNbsp + ":", "lbApplicationTitle", "", "Parco&urir", "Rafraichir la liste des fichiers",
        "&Recursif",
        "Cocher cette option pour automatiquement inclure les sous-dossiers dans la liste des fichiers", "1",
        "Autres options", "Valeur par défaut pour le champ Description", "Données E&XIF", "&Options", "_no",
        "Rien", "Nom de fichier", "Dernière description entrée", "Première description entrée", "Fichier",
        "Description", "Plain column", "Fait", "Oui", "Non", "_done", "/home/me/_yes/"};
    EXPECT_EQ(f.Texts(), french);

    TranslateForm(&f.form, 0);
    const QStringList english = {
        "&Language" + kNbsp + ":", "lbApplicationTitle", "", "&Browse", "Refresh file list", "&Recurse",
        "Check this option to automatically include sub-folders in file list", "1", "Other options",
        "Default value for Image Description field", "Edit E&XIF data", "&Options", "_no", "Nothing",
        "File name", "Last description", "First description", "File", "Image Description", "Plain column",
        "Done", "Yes", "No", "_done", "/home/me/_yes/"};
    EXPECT_EQ(f.Texts(), english);

    TranslateForm(&f.form, 1);
    EXPECT_EQ(f.Texts(), french) << "a second switch gives the same French";
    EXPECT_EQ(f.answers->currentIndex(), 1) << "the selected item stays selected";
}

TEST(TranslateForm, DecidesOnceWhetherACaptionIsTranslatable)
{
    TestForm f;
    // The first walk records which controls hold keys, so a key set later on a control already
    // marked plain is left untouched.
    TranslateForm(&f.form, 0);
    f.plainLabel->setText("_browse");
    f.index->setText("_browse");
    TranslateForm(&f.form, 1);
    EXPECT_EQ(f.plainLabel->text(), "_browse") << "a plain text is never looked at again";
    EXPECT_EQ(f.index->text(), "_browse");

    // An empty combo box is looked at again; the language names are no key.
    f.languages->addItems({"English", "Français"});
    TranslateForm(&f.form, 0);
    EXPECT_EQ(f.languages->itemText(1), "Français");
    EXPECT_EQ(f.languages->property("lumitagTag").toInt(), -1);
}

TEST(TranslateForm, HintsAndRadioItemsShowOnlyTheTranslation)
{
    TestForm f;
    TranslateForm(&f.form, 0);
    EXPECT_EQ(f.button->toolTip(), "Refresh file list");
    EXPECT_FALSE(f.button->toolTip().contains(QChar(0)));
    // The visible hint holds only the translation, so the ids kept as properties are what later
    // walks translate from.
    EXPECT_EQ(f.button->property("lumitagHintId").toInt(), 17044);
    EXPECT_EQ(f.radio->itemButton(0)->property("lumitagItemId").toInt(), 17048);

    // A hint that code replaces by another key is translated from it.
    f.check->setToolTip("_image_editor_hint");
    f.button->setToolTip("Plain hint");
    TranslateForm(&f.form, 1);
    EXPECT_EQ(f.check->toolTip(), "Éditeur d'image pour modifier l'image en cours par double-clic");
    EXPECT_EQ(f.button->toolTip(), "Plain hint");
}

TEST(TranslateForm, ComboBoxesKeepTheirSelectionAndSendNoSignal)
{
    TestForm f;
    // Counts every currentTextChanged during the walk, and translating must send none, so it does
    // not look like a user's change.
    QSignalSpy changed(f.answers, &QComboBox::currentTextChanged);
    TranslateForm(&f.form, 1);
    EXPECT_EQ(f.answers->currentText(), "Oui");
    EXPECT_EQ(changed.count(), 0);

    // Every combo box may fill the screen height with its rows.
    const int rows = f.folders->maxVisibleItems();
    const int screenHeight = f.folders->screen()->geometry().height();
    EXPECT_GT(rows, 10);
    EXPECT_LE(rows, screenHeight);
    // For example, on a screen 1080 pixels high the empty box shows 1080 / 13 = 83 rows.
    EXPECT_EQ(f.languages->maxVisibleItems(), screenHeight / 13) << "an empty box assumes rows of 13 pixels";
}

TEST(TRadioGroup, ItemIndexAndThePickedSignal)
{
    App();
    // Built without a parent; App() is called first so a QApplication exists.
    TRadioGroup group("Title", {"a", "b", "c"});
    QSignalSpy picked(&group, &TRadioGroup::itemPicked);
    EXPECT_EQ(group.itemCount(), 3);
    EXPECT_EQ(group.itemIndex(), -1);

    group.setItemIndex(2);
    EXPECT_EQ(group.itemIndex(), 2);
    EXPECT_EQ(picked.count(), 0) << "setting the index is not the user's pick";

    group.itemButton(0)->click();
    EXPECT_EQ(group.itemIndex(), 0);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 0);

    group.setItemIndex(-1);
    EXPECT_EQ(group.itemIndex(), -1);
    // An index out of range gives -1 instead of keeping the previous selection.
    group.setItemIndex(7);
    EXPECT_EQ(group.itemIndex(), -1);

    // Replacing the items clears the selection and drops the third button, so itemButton(2) is
    // null.
    group.setItems({"x", "y"});
    EXPECT_EQ(group.items(), (QStringList{"x", "y"}));
    EXPECT_EQ(group.itemIndex(), -1);
    group.setItemText(1, "z");
    EXPECT_EQ(group.itemText(1), "z");
    EXPECT_EQ(group.itemButton(2), nullptr);
}
