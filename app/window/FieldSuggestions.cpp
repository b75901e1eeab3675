/*
 * Keeps a drop-down completer on each of the four edit fields, filled from two sources: a history
 * file of values validated in earlier runs, and the texts in the file list's matching columns. The
 * histories are read when the object is built and written when it is destroyed. A dirty flag, set
 * by list resets, inserts and removals, puts off a full Rebuild until the user next types in a
 * field; changed rows and remembered values are appended directly. Offer filters and deduplicates
 * values, and Publish pushes them into the completer models.
 */
#include "app/window/FieldSuggestions.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "app/window/Frmmainmodule.h"

namespace {

// Values kept per field from one run to the next.
constexpr int kHistorySize = 200;

}  // namespace

TFieldSuggestions::TFieldSuggestions(TfrmMain& window, std::string historyPath)
    : QObject(&window), window_(window), historyPath_(std::move(historyPath))
{
    // Each entry pairs a field with its file-list column and its history key; this order fixes the
    // order of fields_, which offered_ and values_ share by index.
    const std::tuple<QLineEdit*, int, const char*> places[] = {{window.txDescription, 1, "descriptions"},
                                                                {window.txUserComment, 2, "user_comments"},
                                                                {window.txArtist, 4, "artists"},
                                                                {window.txDate, 3, "dates"}};
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        Field& field = fields_[i];
        // The key is skipped here because it is a const char* that the next line converts to a
        // QString.
        std::tie(field.edit, field.column, std::ignore) = places[i];
        field.key = QString::fromLatin1(std::get<2>(places[i]));
        field.model = new QStringListModel(this);
        field.completer = new QCompleter(field.model, field.edit);
        // A drop-down only: the typed text changes when the user picks an
        // entry, never by itself.
        field.completer->setCompletionMode(QCompleter::PopupCompletion);
        field.completer->setCaseSensitivity(Qt::CaseInsensitive);
        field.completer->setFilterMode(Qt::MatchStartsWith);
        field.edit->setCompleter(field.completer);
        // Watching the popup's key presses lets eventFilter see Enter before the completer does.
        field.completer->popup()->installEventFilter(this);
        // A value picked counts as typed: Validate writes it. The mark is set
        // once the field has taken the value (which clears it).
        QLineEdit* edit = field.edit;
        const auto picked = [this, edit] {
            QMetaObject::invokeMethod(
                edit,
                [this, edit] {
                    edit->setModified(true);
                    window_.txFieldEdited(edit);
                },
                Qt::QueuedConnection);
        };
        connect(field.completer, qOverload<const QString&>(&QCompleter::activated), this, picked);
        // Bound to highlighted as well, so moving through the entries with the arrow keys marks
        // the field, not only picking one.
        connect(field.completer, qOverload<const QString&>(&QCompleter::highlighted), this, picked);
    }
    // Load needs each field's key, so it runs after the loop; no suggestions exist until the first
    // Rebuild, because dirty_ starts true.
    Load();
    // A validation closes any drop-down left open.
    const auto closeDropDowns = [this] {
        for (Field& field : fields_)
            CloseDropDown(field.completer->popup());
    };
    connect(window.btValidate, &QPushButton::clicked, this, closeDropDowns);
    connect(window.btCancel, &QPushButton::clicked, this, closeDropDowns);
    // The folder's values follow the list: a new list is read again when an
    // edit next needs it, a refreshed row adds its texts.
    QAbstractItemModel* rows = window.lvFiles->model();
    const auto invalidate = [this] { dirty_ = true; };
    connect(rows, &QAbstractItemModel::modelReset, this, invalidate);
    connect(rows, &QAbstractItemModel::rowsInserted, this, invalidate);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, invalidate);
    // While dirty_ is set, a Rebuild will read every row anyway; otherwise the changed rows' texts
    // are only appended, so a row's old text stays offered.
    connect(rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) {
                if (dirty_)
                    return;
                for (int row = first.row(); row <= last.row(); ++row)
                    AddRow(row);
                Publish();
            });
    for (Field& field : fields_)
        connect(field.edit, &QLineEdit::textEdited, this, [this] {
            if (dirty_)
                Rebuild();
        });
}

TFieldSuggestions::~TFieldSuggestions()
{
    // The histories reach the file only here.
    Save();
}

// The window gets the focus back at once (a platform may have made the
// drop-down the active window).
void TFieldSuggestions::CloseDropDown(QWidget* popup)
{
    popup->hide();
    if (!window_.isActiveWindow())
        window_.activateWindow();
}

// Enter with the drop-down open and no entry picked is Enter in the field:
// the drop-down closes and the window's default button is clicked (the
// completer itself would only close it).
bool TFieldSuggestions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    auto* popup = qobject_cast<QAbstractItemView*>(watched);
    if (!popup || popup->currentIndex().isValid())
        return false;
    CloseDropDown(popup);
    QKeyEvent enter(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
    QCoreApplication::sendEvent(&window_, &enter);
    // Returning true keeps the original Enter from reaching the popup.
    return true;
}

std::string TFieldSuggestions::DefaultHistoryPath()
{
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME counts; when it is unset, empty or relative, the path
    // becomes $HOME/.local/state/lumitag/suggestions.ini.
    const QString base = stateHome && stateHome[0] == '/' ? QString::fromLocal8Bit(stateHome)
                                                          : QDir::homePath() + "/.local/state";
    return (base + "/lumitag/suggestions.ini").toStdString();
}

QCompleter* TFieldSuggestions::CompleterOf(const QLineEdit* field) const
{
    for (const Field& f : fields_)
        if (f.edit == field)
            return f.completer;
    // Null for any edit that is not one of the four fields.
    return nullptr;
}

void TFieldSuggestions::Offer(Field& field, const QString& value)
{
    // The field's address gives its position in fields_, which indexes the matching set and list.
    const auto index = static_cast<std::size_t>(&field - fields_.data());
    const QString trimmed = value.trimmed();
    // The comparison is exact, so "Paris" and "paris" are both offered; the set gives the
    // duplicate check while values_ keeps the order of first offer.
    if (trimmed.isEmpty() || trimmed == u"?" || offered_[index].contains(trimmed))
        return;
    offered_[index].insert(trimmed);
    values_[index].append(trimmed);
}

void TFieldSuggestions::AddRow(int row)
{
    const QTreeWidgetItem* item = window_.lvFiles->topLevelItem(row);
    // A row outside the list yields null and is skipped.
    if (!item)
        return;
    for (Field& field : fields_)
        Offer(field, item->text(field.column));
}

// The last runs' values first, newest first, then the folder's in list order.
void TFieldSuggestions::Rebuild()
{
    // Cleared first, so that Remember and dataChanged go back to appending once this returns.
    dirty_ = false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        offered_[i].clear();
        values_[i].clear();
        for (const QString& value : fields_[i].history)
            Offer(fields_[i], value);
    }
    for (int row = 0; row < window_.lvFiles->topLevelItemCount(); ++row)
        AddRow(row);
    Publish();
}

void TFieldSuggestions::Publish()
{
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].model->rowCount() != values_[i].size())
            fields_[i].model->setStringList(values_[i]);
}

void TFieldSuggestions::RememberEdited()
{
    // The modified mark comes from typing, from a picked entry or from a Propose with text.
    for (Field& field : fields_)
        if (field.edit->isModified())
            Remember(field.edit, field.edit->text());
}

void TFieldSuggestions::Remember(QLineEdit* field, const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return;
    for (Field& f : fields_) {
        if (f.edit != field)
            continue;
        // A repeat moves to the front: with history [A, B, C], remembering C gives [C, A, B].
        f.history.removeAll(trimmed);
        f.history.prepend(trimmed);
        while (f.history.size() > kHistorySize)
            f.history.removeLast();
        // While dirty_ is set, the coming Rebuild reads the history anyway.
        if (!dirty_) {
            Offer(f, trimmed);
            Publish();
        }
    }
}

void TFieldSuggestions::Load()
{
    // A missing file leaves every history empty.
    if (!QFileInfo(QString::fromStdString(historyPath_)).isFile())
        return;
    QSettings settings(QString::fromStdString(historyPath_), QSettings::IniFormat);
    settings.beginGroup("Suggestions");
    for (Field& field : fields_)
        field.history = settings.value(field.key).toStringList().mid(0, kHistorySize);
}

void TFieldSuggestions::Save() const
{
    // With nothing to keep, neither file nor folder is created.
    if (std::all_of(fields_.begin(), fields_.end(), [](const Field& f) { return f.history.isEmpty(); }))
        return;
    const QString file = QString::fromStdString(historyPath_);
    // The folder must exist before QSettings writes, which it does when synced or destroyed at the
    // end of this method.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup("Suggestions");
    for (const Field& field : fields_)
        settings.setValue(field.key, field.history);
}
