#include "app/window/SelectionEditor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <deque>

#include "app/window/FieldSuggestions.h"
#include "app/window/Frmmainmodule.h"
#include "catalogue/DateTimeValue.h"
#include "catalogue/FileDates.h"
#include "catalogue/ParallelPhotoEdits.h"
#include "journal/Journal.h"
#include "localisation/Kivlocal.h"
#include "options/LumitagOptions.h"
#include "util/QtText.h"
#include "util/kivUtil.h"

namespace {

constexpr const char* kTypedProperty = "lumitagTyped";
// Photos written at the same time, and the longest the window waits for
// one of them before it answers its input again.
constexpr unsigned kWriters = 4;
constexpr int kLoopTurnMs = 10;

using kivUtil::Q;

// Each field with the list column it shows.
struct FieldColumn {
    QLineEdit* field;
    int column;
};

std::array<FieldColumn, 4> FieldColumns(const TfrmMain& window)
{
    return {{{window.txDescription, 1}, {window.txUserComment, 2}, {window.txArtist, 4}, {window.txDate, 3}}};
}

std::vector<QTreeWidgetItem*> SelectedInListOrder(const QTreeWidget* list)
{
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* row = list->topLevelItem(i); row->isSelected())
            rows.push_back(row);
    return rows;
}

bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

}  // namespace

lumitag::PhotoEdits EditsOfFields(const TfrmMain& window)
{
    lumitag::PhotoEdits edits;
    const auto take = [](const QLineEdit* field, std::optional<std::string>& edit) {
        if (field->isModified())
            edit = field->text().toStdString();
    };
    take(window.txDescription, edits.imageDescription);
    take(window.txUserComment, edits.userComment);
    take(window.txArtist, edits.artist);
    if (window.txDate->isModified())
        edits.SetDateFromText(window.txDate->text());
    edits.otherPlaces = LumitagOptions().write_xmp_iptc_captions;
    return edits;
}

void StoreProposals(const lumitag::PhotoEdits& edits, bool firstOfRun)
{
    auto& options = LumitagOptions();
    const auto store = [&options](const std::optional<std::string>& edit, std::string& option) {
        if (!edit)
            return false;
        option = kivUtil::TrimControls(*edit);
        options.modified = true;
        return true;
    };
    if (store(edits.imageDescription, options.last_description) && firstOfRun)
        options.firstDescription = options.last_description;
    store(edits.userComment, options.default_user_comment);
    store(edits.artist, options.default_artist);
}

bool IsTyped(const QLineEdit* field)
{
    return field->property(kTypedProperty).toBool();
}

void SetTyped(QLineEdit* field, bool typed)
{
    field->setProperty(kTypedProperty, typed);
}

TSelectionEditor::TSelectionEditor(TfrmMain& window) : QObject(&window), window_(window)
{
    window_.lvFiles->installEventFilter(this);
    window_.lvFiles->viewport()->installEventFilter(this);
    connect(window_.btStopScan, &QPushButton::clicked, this, [this] {
        if (validating_)
            cancelRequested_ = true;
    });
}

bool TSelectionEditor::SeveralSelected() const
{
    return window_.lvFiles->selectedItems().size() > 1;
}

void TSelectionEditor::ShowSelection()
{
    if (SeveralSelected()) {
        ShowRows(SelectedInListOrder(window_.lvFiles));
        return;
    }
    for (const auto& [field, column] : FieldColumns(window_))
        field->setPlaceholderText(QString());
}

void TSelectionEditor::ShowRows(const std::vector<QTreeWidgetItem*>& rows)
{
    for (const auto& [field, column] : FieldColumns(window_)) {
        const QString first = rows.front()->text(column);
        const bool shared = std::all_of(rows.begin(), rows.end(),
                                        [&](const QTreeWidgetItem* row) { return row->text(column) == first; });
        QString shown = shared ? first : QString();
        if (field == window_.txDate && !lumitag::ParseDateText(shown))
            shown.clear();  // "no date"
        field->setText(shown);
        field->setPlaceholderText(shared ? QString() : Q(TextOfKey("_several_values")));
        field->setModified(false);
        SetTyped(field, false);
    }
}

void TSelectionEditor::Begin()
{
    rows_ = SelectedInListOrder(window_.lvFiles);
    if (rows_.size() < 2) {
        rows_.clear();
        return;
    }
    ShowRows(rows_);
    window_.SetEditMode(true);
    window_.ShowStatus("");
    QLineEdit* field = window_.lastEditField ? window_.lastEditField : window_.txDescription;
    window_.lastEditField = field;
    field->setFocus();
    window_.txDescriptionEnter(field);
}

void TSelectionEditor::Forget()
{
    rows_.clear();
}

void TSelectionEditor::Validate(const lumitag::PhotoEdits& edits)
{
    const std::vector<QTreeWidgetItem*> rows = rows_;
    QScopedValueRollback validating(validating_, true);
    // The window answers between photos, but its input is held off (Escape
    // cancels) until the writing is over: no second edit starts meanwhile.
    qApp->installEventFilter(this);
    const auto stopFiltering = qScopeGuard([this] { qApp->removeEventFilter(this); });
    // The folder's change notices are read once the writing is over: the
    // watch waits for a quiet moment, which these writes would not leave it.
    const bool watching = window_.timerFiles->isActive();
    window_.timerFiles->stop();
    const auto resumeWatching = qScopeGuard([this, watching] {
        if (watching)
            window_.timerFiles->start();
    });
    cancelRequested_ = false;
    std::size_t wrote = 0;
    std::string failures;
    if (edits.any()) {
        // One batch for every photo: one undo gives them all back.
        const lumitag::journal::Journal journal;
        lumitag::journal::BatchWriter batch(journal, lumitag::journal::BatchKind::Caption,
                                            "window: validation of " + std::to_string(rows.size()) + " photos");
        // The photos that are still listed, in list order.
        std::vector<QTreeWidgetItem*> listed;
        std::vector<std::string> paths;
        for (QTreeWidgetItem* row : rows) {
            if (window_.lvFiles->indexOfTopLevelItem(row) < 0)
                continue;  // gone with a reload
            listed.push_back(row);
            paths.push_back(window_.FullFileName(row->text(0).toStdString()));
        }
        lumitag::ParallelPhotoEdits::AfterWrite fileDates;
        if (LumitagOptions().change_file_date && !window_.txDate->text().isEmpty())
            fileDates = [dateText = window_.txDate->text()](const std::string& path) {
                return lumitag::SetFileDates(dateText, path);
            };
        // A few photos at a time: each is flushed before its write counts,
        // and their waits for the disk overlap.
        lumitag::ParallelPhotoEdits writing(paths, edits, &batch, window_.Exif().tracer, fileDates, kWriters);
        QElapsedTimer clock;
        clock.start();
        std::size_t finished = 0;
        std::string fileDateStatus;

        // Results not shown yet: a turn of the loop shows what fits in its
        // time, so that the window answers its input between turns.
        std::deque<lumitag::ParallelPhotoEdits::Result> waiting;
        while (!writing.Done() || !waiting.empty()) {
            for (auto& result : writing.Take(waiting.empty() ? kLoopTurnMs : 0))
                waiting.push_back(std::move(result));
            QElapsedTimer turn;
            turn.start();
            while (!waiting.empty() && turn.elapsed() < kLoopTurnMs) {
                const auto result = std::move(waiting.front());
                waiting.pop_front();
                ++finished;
                QTreeWidgetItem* row = listed[result.index];
                const std::string caption = row->text(0).toStdString();
                std::string failure;
                switch (result.outcome) {
                case lumitag::EditOutcome::Wrote:
                    ++wrote;
                    window_.RefreshRow(row, caption);
                    break;
                case lumitag::EditOutcome::Unchanged:
                case lumitag::EditOutcome::NothingEdited:
                    break;
                case lumitag::EditOutcome::ReadFailed:
                    failure = kivUtil::FillPlaceholder(TextOfKey("_error_reading_exif_from_file"), paths[result.index]);
                    break;
                case lumitag::EditOutcome::NotJournaled:
                    failure = TextOfKey("_undo_not_journaled") + caption;
                    break;
                default:
                    failure = TextOfKey("failed_to_write") + caption + " (" + result.reason + ")";
                    break;
                }
                if (!failure.empty()) {
                    window_.MarkWriteFailure(row, failure);
                    failures += (failures.empty() ? "" : " ") + failure;
                }
                if (fileDateStatus.empty())
                    fileDateStatus = result.afterWriteStatus;
            }
            // Past the delay the window shows how far the writing is, with
            // the stop button of its scans.
            if (clock.elapsed() >= progressDelayMs_ && finished < listed.size()) {
                window_.pbScan->setRange(0, static_cast<int>(listed.size()));
                window_.pbScan->setValue(static_cast<int>(finished));
                window_.pbScan->show();
                window_.btStopScan->show();
            }
            QCoreApplication::processEvents();
            if (cancelRequested_)
                writing.Stop();
        }
        if (!fileDateStatus.empty())
            failures += (failures.empty() ? "" : " ") + fileDateStatus;
        window_.ShowScanProgress();  // back to what the scans show
        batch.Finish(lumitag::journal::BatchWriter::Pruning::Later);
        window_.PruneJournalLater();
        StoreProposals(edits, window_.firstDescriptionPending);
        window_.suggestions_->RememberEdited();
    }
    if (wrote > 0) {
        window_.EmptyList(window_.lvRename);  // its proposals are stale
        window_.btUndoCaption->setEnabled(true);
    }
    std::string status = wrote > 0 ? kivUtil::FillPlaceholder(TextOfKey("_wrote_photos_%s"), std::to_string(wrote))
                                   : std::string();
    if (!failures.empty())
        status += (status.empty() ? "" : " ") + failures;
    window_.ShowStatus(status);
    // The selection stays; the fields show what its rows now share.
    rows_.clear();
    window_.firstDescriptionPending = true;
    window_.SetEditMode(false);
    ShowSelection();
    window_.lvFiles->setFocus();
}

bool TSelectionEditor::AnyTyped() const
{
    const auto fields = FieldColumns(window_);
    return std::any_of(fields.begin(), fields.end(), [](const FieldColumn& f) { return IsTyped(f.field); });
}

// A press that takes the list's selection away from the rows being edited,
// during an edit with typed text.
bool TSelectionEditor::WouldLeaveEdit(QObject* watched, QEvent* event) const
{
    if (!window_.EditMode() || validating_ || !AnyTyped())
        return false;
    if (watched == window_.lvFiles->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const QTreeWidgetItem* target = window_.lvFiles->itemAt(mouse->position().toPoint());
        if (!target)
            return false;
        const auto selected = window_.lvFiles->selectedItems();
        return mouse->modifiers() != Qt::NoModifier || selected.size() != 1 || selected.front() != target;
    }
    if (watched == window_.lvFiles && event->type() == QEvent::KeyPress)
        return IsNavigationKey(static_cast<const QKeyEvent*>(event)->key());
    return false;
}

// Keys and clicks meant for the window while a validation of several
// photos writes them; those of the stop button go through.
bool TSelectionEditor::HoldsOffInput(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::ShortcutOverride: case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick: case QEvent::Wheel:
        break;
    default:
        return false;
    }
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (!widget || widget == window_.btStopScan)
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape)
        cancelRequested_ = true;
    return true;
}

bool TSelectionEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (validating_)
        return HoldsOffInput(watched, event);
    if (!WouldLeaveEdit(watched, event))
        return false;
    // Validated as Validate does, without moving on; a failed write keeps
    // the edit on the rows being left and the press does nothing more.
    if (!window_.ValidateEdit(false))
        return true;
    return false;
}
