/*
 * Translates every widget of a form into a chosen language and sizes each combo box drop-down to
 * the screen. TranslateForm sets the language, then walks all descendant widgets except those that
 * belong to a combo, spin box or radio group. For each widget it translates the tooltip and,
 * depending on its kind, the combo items, the tree header columns, or the caption plus any radio
 * items. Source ids are stored in dynamic properties on the widgets, so a later call with another
 * language translates from the remembered id rather than from text that is already translated.
 */
#include "app/KivlocalForm.h"

#include "app/VclWidgets.h"
#include "localisation/Kivlocal.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace {

// Property holding a caption's id: 0 when not yet looked at, a positive id, or kNotTranslatable.
constexpr const char* kTag = "lumitagTag";
// A list with one such tag per tree header column.
constexpr const char* kColumnTags = "lumitagColumnTags";
constexpr int kNotTranslatable = -1;
// The row height assumed when a combo box cannot tell its own.
constexpr int kDefaultItemHeight = 13;

// The names of two properties: one remembers a text's id, the other the text that was shown for
// it.
struct RememberedText {
    const char* idProperty;
    const char* shownProperty;
};
constexpr RememberedText kHint{"lumitagHintId", "lumitagHintShown"};
constexpr RememberedText kRadioItem{"lumitagItemId", "lumitagItemShown"};

// Translates a text whose source id is kept beside it on holder. The id is
// trusted only while the text is still the one this walk showed.
QString TranslateRemembered(QObject* holder, const RememberedText& memory, const QString& current)
{
    // If the text changed after this walk set it, for example because code assigned a new tooltip,
    // the stored id is ignored and 0 is passed instead.
    const bool unchanged = holder->property(memory.shownProperty).toString() == current;
    int id = unchanged ? holder->property(memory.idProperty).toInt() : 0;
    std::string text = current.toStdString();
    // When no translation is found, both properties are cleared and the text is left unchanged.
    if (!TranslateText(text, id)) {
        holder->setProperty(memory.idProperty, QVariant());
        holder->setProperty(memory.shownProperty, QVariant());
        return current;
    }
    const QString shown = QString::fromStdString(text);
    holder->setProperty(memory.idProperty, id);
    holder->setProperty(memory.shownProperty, shown);
    return shown;
}

// The id a tagged caption shows, deciding on the first visit; 0 for none.
int TagFor(int& tag, const QString& current)
{
    // A tag of 0 is looked up once; a text without an id is marked -1 so that later walks skip it.
    if (tag == 0)
        tag = IdOfText(current.toStdString());
    if (tag == 0)
        tag = kNotTranslatable;
    return tag > 0 ? tag : 0;
}

QString TextOf(int id) { return QString::fromStdString(TextOfId(id)); }

void TranslateCombo(QComboBox* combo)
{
    int tag = combo->property(kTag).toInt();
    if (combo->count() == 0 || tag < 0)
        return;
    if (tag == 0) {
        // A combo box counts only when its items have consecutive ids: items with ids 40, 41 and
        // 42 give a tag of 40, while any gap marks the combo untranslatable.
        tag = IdOfText(combo->itemText(0).toStdString());
        for (int i = 1; tag > 0 && i < combo->count(); ++i)
            if (IdOfText(combo->itemText(i).toStdString()) != tag + i)
                tag = 0;
        combo->setProperty(kTag, tag > 0 ? tag : kNotTranslatable);
        if (tag <= 0)
            return;
    }
    // Signals are blocked so that rewriting the items and restoring the index does not fire change
    // handlers.
    const QSignalBlocker quiet(combo);
    const int selected = combo->currentIndex();
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemText(i, TextOf(tag + i));
    combo->setCurrentIndex(selected);
}

void TranslateColumns(QTreeWidget* tree)
{
    QVariantList tags = tree->property(kColumnTags).toList();
    QTreeWidgetItem* header = tree->headerItem();
    // Pads with 0 for columns added since the last walk.
    while (tags.size() < tree->columnCount())
        tags.append(0);
    for (int column = 0; column < tree->columnCount(); ++column) {
        int tag = tags[column].toInt();
        if (const int id = TagFor(tag, header->text(column)))
            header->setText(column, TextOf(id));
        tags[column] = tag;
    }
    tree->setProperty(kColumnTags, tags);
}

QTabWidget* TabWidgetOfPage(QWidget* widget)
{
    // A tab page's parent is the tab widget's internal QStackedWidget; indexOf confirms that the
    // widget is really one of its pages.
    QWidget* stack = qobject_cast<QStackedWidget*>(widget->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(widget) >= 0 ? tabs : nullptr;
}

// The caption of a widget as a getter and a setter; false for a widget
// without one.
struct Caption {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

bool CaptionOf(QWidget* widget, Caption& caption)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        caption = {[=] { return label->text(); }, [=](const QString& t) { label->setText(t); }};
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        caption = {[=] { return button->text(); }, [=](const QString& t) { button->setText(t); }};
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        caption = {[=] { return group->title(); }, [=](const QString& t) { group->setTitle(t); }};
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        caption = {[=] { return edit->text(); }, [=](const QString& t) { edit->setText(t); }};
    else if (QTabWidget* tabs = TabWidgetOfPage(widget))
        caption = {[=] { return tabs->tabText(tabs->indexOf(widget)); },
                   [=](const QString& t) { tabs->setTabText(tabs->indexOf(widget), t); }};
    else
        return false;
    return true;
}

void TranslateCaption(QWidget* widget)
{
    Caption caption;
    int tag = widget->property(kTag).toInt();
    // Widgets marked -1 or without a caption are skipped; otherwise the updated tag is stored even
    // when no id was found.
    if (tag < 0 || !CaptionOf(widget, caption))
        return;
    const int id = TagFor(tag, caption.get());
    widget->setProperty(kTag, tag);
    if (id)
        caption.set(TextOf(id));
}

void TranslateRadioItems(TRadioGroup* group)
{
    for (int i = 0; i < group->itemCount(); ++i) {
        QRadioButton* button = group->itemButton(i);
        const QString current = button->text();
        const QString shown = TranslateRemembered(button, kRadioItem, current);
        if (shown != current)
            button->setText(shown);
    }
}

// Widgets that belong to another widget's inside or are translated by it.
bool IsPartOfAnother(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    // Children of combo boxes and spin boxes are their internal parts; radio buttons inside a
    // TRadioGroup are translated by TranslateRadioItems instead.
    if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent))
        return true;
    return qobject_cast<const QRadioButton*>(widget) && qobject_cast<const TRadioGroup*>(parent);
}

void TranslateWidget(QWidget* widget)
{
    if (!widget->toolTip().isEmpty())
        widget->setToolTip(TranslateRemembered(widget, kHint, widget->toolTip()));
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        TranslateCombo(combo);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        TranslateColumns(tree);
    } else {
        TranslateCaption(widget);
        if (auto* group = qobject_cast<TRadioGroup*>(widget))
            TranslateRadioItems(group);
    }
}

void FitDropDownToScreen(QComboBox* combo)
{
    const QScreen* screen = combo->screen();
    if (!screen)
        return;
    int itemHeight = combo->count() > 0 ? combo->view()->sizeHintForRow(0) : 0;
    if (itemHeight <= 0)
        itemHeight = kDefaultItemHeight;
    // Shows as many rows as fit the screen height: a 1080-pixel screen with 20-pixel rows gives
    // 54, and never fewer than 1.
    combo->setMaxVisibleItems(std::max(1, screen->geometry().height() / itemHeight));
}

}  // namespace

void TranslateForm(QWidget* form, int language)
{
    SetCurrentLanguage(language);
    // findChildren searches recursively, so widgets nested at any depth are included.
    const QList<QWidget*> widgets = form->findChildren<QWidget*>();
    for (QWidget* widget : widgets)
        if (!IsPartOfAnother(widget))
            TranslateWidget(widget);
    for (QComboBox* combo : form->findChildren<QComboBox*>())
        FitDropDownToScreen(combo);
}
