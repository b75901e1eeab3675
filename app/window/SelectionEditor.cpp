#include "app/window/SelectionEditor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTreeWidget>
#include <algorithm>
#include <array>

#include "app/window/FieldSuggestions.h"
#include "app/window/Frmmainmodule.h"
#include "catalogue/DateTimeValue.h"
#include "journal/Journal.h"
#include "localisation/Kivlocal.h"
#include "options/LumitagOptions.h"
#include "util/QtText.h"
#include "util/kivUtil.h"

namespace {

constexpr const char* kTypedProperty = "lumitagTyped";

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
    cancelRequested_ = false;
    std::size_t wrote = 0;
    std::string failures;
    if (edits.any()) {
        // One batch for every photo: one undo gives them all back.
        const lumitag::journal::Journal journal;
        lumitag::journal::BatchWriter batch(journal, lumitag::journal::BatchKind::Caption,
                                            "window: validation of " + std::to_string(rows.size()) + " photos");
        Texif_stl document;
        document.tracer = window_.Exif().tracer;
        const bool fileDates = LumitagOptions().change_file_date && !window_.txDate->text().isEmpty();
        const std::string dateText = window_.txDate->text().toStdString();
        QElapsedTimer clock;
        clock.start();
        const auto cancelled = [this] { return cancelRequested_ || (progress_ && progress_->wasCanceled()); };
        for (std::size_t i = 0; i < rows.size() && !cancelled(); ++i) {
            QTreeWidgetItem* row = rows[i];
            if (window_.lvFiles->indexOfTopLevelItem(row) < 0)
                continue;  // gone with a reload
            const std::string caption = row->text(0).toStdString();
            const std::string path = window_.FullFileName(caption);
            lumitag::metadata::PlacesNotUpdated notUpdated;
            const auto outcome = lumitag::ApplyPhotoEdits(document, path, edits, &batch, &notUpdated);
            std::string failure;
            switch (outcome) {
            case lumitag::EditOutcome::Wrote:
                ++wrote;
                window_.RefreshRow(row, caption);
                break;
            case lumitag::EditOutcome::Unchanged:
            case lumitag::EditOutcome::NothingEdited:
                break;
            case lumitag::EditOutcome::ReadFailed:
                failure = kivUtil::FillPlaceholder(TextOfKey("_error_reading_exif_from_file"), path);
                break;
            case lumitag::EditOutcome::TooLong:
                failure = TextOfKey("failed_to_write") + caption + " (" + lumitag::TooLongReason(document) + ")";
                break;
            case lumitag::EditOutcome::NotJournaled:
                failure = TextOfKey("_undo_not_journaled") + batch.error();
                break;
            default:
                failure =
                    TextOfKey("failed_to_write") + caption + " (" + lumitag::WriteFailureReason(document) + ")";
                break;
            }
            if (!failure.empty()) {
                window_.MarkWriteFailure(row, failure);
                failures += (failures.empty() ? "" : " ") + failure;
            } else if (fileDates) {
                window_.SetFileDates(dateText, path);
            }
            // The window answers between photos; past the delay it shows
            // how far the writing is and offers to stop it.
            if (!progress_ && clock.elapsed() >= progressDelayMs_ && i + 1 < rows.size()) {
                progress_ = new QProgressDialog(Q(TextOfKey("_writing_captions")), Q(TextOfKey("_cancel_esc")), 0,
                                                static_cast<int>(rows.size()), &window_);
                progress_->setWindowModality(Qt::WindowModal);
                progress_->setMinimumDuration(0);
                progress_->setAutoClose(false);
                progress_->setAutoReset(false);
                connect(progress_, &QProgressDialog::canceled, this, [this] { cancelRequested_ = true; });
            }
            if (progress_) {
                progress_->setValue(static_cast<int>(i + 1));
                QCoreApplication::processEvents();
            } else {
                // Before the dialog blocks the window, its input waits.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        }
        if (progress_)
            progress_->deleteLater();
        progress_ = nullptr;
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

bool TSelectionEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (!WouldLeaveEdit(watched, event))
        return false;
    // Validated as Validate does, without moving on; a failed write keeps
    // the edit on the rows being left and the press does nothing more.
    if (!window_.ValidateEdit(false))
        return true;
    return false;
}
