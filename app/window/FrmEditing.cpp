// The edit band of the first tab: browse and edit states, the proposals for
// empty fields, validation, cancel and the file dates. The EXIF side of a
// validation and the proposals themselves live in the catalogue library; the
// handlers here move texts between it, the options and the controls.
#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <array>
#include <sys/stat.h>

#include "app/kivUtilGui.h"
#include "app/window/FieldSuggestions.h"
#include "app/window/Frmmainmodule.h"
#include "app/window/PhotoChanges.h"
#include "app/window/SelectionEditor.h"
#include "catalogue/DateTimeValue.h"
#include "catalogue/EditProposals.h"
#include "catalogue/FileDates.h"
#include "catalogue/PhotoEdit.h"
#include "localisation/Kivlocal.h"
#include "options/LumitagOptions.h"
#include "util/QtText.h"
#include "util/kivUtil.h"

namespace {

constexpr const char* kProposedProperty = "lumitagProposed";
constexpr const char* kRefusedProperty = "lumitagRefused";
// The background of a proposed value: a light amber that reads as "filled
// in for you" next to the white of typed text.
const QColor kProposalTint(255, 236, 179);
// The status of a failed write, kept on its row.
constexpr int kWriteFailureRole = Qt::UserRole + 1;

using kivUtil::Q;

std::array<QLineEdit*, 4> EditFields(const TfrmMain& window)
{
    return {window.txDescription, window.txUserComment, window.txArtist, window.txDate};
}

bool IsEditField(const TfrmMain& window, const QWidget* widget)
{
    const auto fields = EditFields(window);
    return widget && std::find(fields.begin(), fields.end(), widget) != fields.end();
}

QTreeWidgetItem* SelectedRow(const QTreeWidget* list)
{
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

// 0 selects the whole text, 1 puts the caret at the end, 2 at the start.
void ApplyFocusAction(QLineEdit* field, int option)
{
    switch (option) {
    case 0:
        field->selectAll();
        break;
    case 1:
        field->setCursorPosition(static_cast<int>(field->text().size()));
        break;
    case 2:
        field->setCursorPosition(0);
        break;
    default:
        break;
    }
}

// The field's background tells its state: read-only in browse state, a
// refused text (a date that is no date), a proposal, or an ordinary edit.
void PaintField(QLineEdit* field)
{
    QColor base = QPalette().color(QPalette::Base);
    if (field->isReadOnly())
        base = QPalette().color(QPalette::Button);
    else if (field->property(kRefusedProperty).toBool())
        base = QColor(255, 205, 205);
    else if (field->property(kProposedProperty).toBool())
        base = kProposalTint;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, base);
    field->setPalette(palette);
}

// A proposal is text that Enter writes: drawn as ordinary text on a tint,
// with a tooltip naming where it came from, until the user edits it.
void ShowAsProposal(QLineEdit* field, bool proposed, const std::string& sourceKey = {})
{
    const bool was = field->property(kProposedProperty).toBool();
    field->setProperty(kProposedProperty, proposed);
    field->setToolTip(proposed ? Q(kivUtil::FillPlaceholder(TextOfKey("_proposed_from_%s"), TextOfKey(sourceKey)))
                               : QString());
    if (was != proposed)
        PaintField(field);
}

// A field whose text is refused (a date that is no date) shows so until it is
// edited.
void ShowAsRefused(QLineEdit* field, bool refused)
{
    if (field->property(kRefusedProperty).toBool() == refused)
        return;
    field->setProperty(kRefusedProperty, refused);
    PaintField(field);
}

// A proposal for an empty field counts as typed, so that Validate writes it.
void Propose(QLineEdit* field, const QString& text, const std::string& sourceKey)
{
    field->setText(text);
    field->setModified(!text.isEmpty());
    ShowAsProposal(field, !text.isEmpty(), sourceKey);
}

const char* DescriptionSourceKey(int option)
{
    switch (option) {
    case 1: return "_proposal_file_name";
    case 2: return "_proposal_previous_description";
    default: return "_proposal_first_description";
    }
}

const char* DateSourceKey(lumitag::DateGuess::Source source)
{
    using Source = lumitag::DateGuess::Source;
    switch (source) {
    case Source::PreviousPlusOneSecond: return "_proposal_neighbour_plus";
    case Source::NextMinusOneSecond: return "_proposal_neighbour_minus";
    default: return "_proposal_file_time";
    }
}

// A row whose file could not be read at the load shows "?" in its three
// texts; such a photo is read once more before the run passes over it, so
// that one repaired since, or captioned "?", is still edited. Other photos
// are not read here.
bool IsUnreadablePhoto(const QTreeWidgetItem* row, const std::string& path, Texif_stl::tracer_interface* tracer)
{
    if (row->text(1) != u"?" || row->text(2) != u"?" || row->text(4) != u"?")
        return false;
    Texif_stl probe;
    probe.tracer = tracer;
    return !probe.read_jpeg(path);
}


}  // namespace

bool editband::IsProposal(const QLineEdit* field)
{
    return field->property(kProposedProperty).toBool();
}

void editband::ShowFileValue(QLineEdit* field, const QString& text)
{
    field->setText(text);
    field->setModified(false);
    ShowAsProposal(field, false);
    ShowAsRefused(field, false);
}

void TfrmMain::EndRun()
{
    firstDescriptionPending = true;
    SetEditMode(false);
    lvFiles->setFocus();
    RunPendingReload();
}

void TfrmMain::RunPendingReload()
{
    if (reloadPending && !editMode)
        ReloadKeepingSelection();
}

void TfrmMain::txFieldEdited(QLineEdit* field)
{
    SetTyped(field, true);
    ShowAsProposal(field, false);
    ShowAsRefused(field, false);
}

void TfrmMain::MarkWriteFailure(QTreeWidgetItem* row, const std::string& status)
{
    row->setData(0, kWriteFailureRole, Q(status));
    // The icon shows on the selected row too, where the colour does not.
    row->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    for (int column = 0; column < lvFiles->columnCount(); ++column) {
        row->setForeground(column, QColor(Qt::red));
        row->setToolTip(column, Q(status));
    }
}

void TfrmMain::ClearWriteFailure(QTreeWidgetItem* row)
{
    row->setData(0, kWriteFailureRole, QVariant());
    row->setIcon(0, QIcon());
    for (int column = 0; column < lvFiles->columnCount(); ++column) {
        row->setData(column, Qt::ForegroundRole, QVariant());
        row->setToolTip(column, QString());
    }
}

std::string TfrmMain::WriteFailureOf(const QTreeWidgetItem* row) const
{
    return row ? row->data(0, kWriteFailureRole).toString().toStdString() : std::string();
}

void TfrmMain::AppendStatus(const std::string& text)
{
    const std::string shown = windowTitle().toStdString();
    ShowStatus(shown == kivUtil::ApplicationTitle() ? text : shown + " " + text);
}

void TfrmMain::SetEditMode(bool editing)
{
    editMode = editing;
    for (QLineEdit* field : EditFields(*this)) {
        field->setReadOnly(!editing);
        if (!editing) {
            field->setModified(false);
            SetTyped(field, false);
            ShowAsProposal(field, false);
            ShowAsRefused(field, false);
        }
        PaintField(field);
    }
    if (!editing)
        selectionEditor_->Forget();
    const bool rowSelected = !lvFiles->selectedItems().isEmpty();
    btChange->setEnabled(!editing && rowSelected);
    btValidate->setEnabled(editing);
    btCancel->setEnabled(editing);
    SetDefaultButton(btValidate, editing);
    SetDefaultButton(btChange, !editing && btChange->isEnabled());
    SetDefaultButton(btRefresh, false);
}

void TfrmMain::ShowSelectedItem()
{
    const QTreeWidgetItem* row = SelectedRow(lvFiles);
    if (!row)
        return;
    txDescription->setText(row->text(1));
    txUserComment->setText(row->text(2));
    txArtist->setText(row->text(4));
    txDate->setText(lumitag::ParseDateText(row->text(3)) ? row->text(3) : QString());
    for (QLineEdit* field : EditFields(*this)) {
        field->setModified(false);
        SetTyped(field, false);
        ShowAsProposal(field, false);
        ShowAsRefused(field, false);
    }
    selectionEditor_->ShowSelection();
}

void TfrmMain::txDescriptionEnter(QLineEdit* field)
{
    lastEditField = field;
    ApplyFocusAction(field, LumitagOptions().focus_action_option);
    // The field's own focus handling comes after this call (a Tab selects
    // all, a click places the caret); running the action again once that is
    // done makes the chosen action win whatever the focus reason.
    QMetaObject::invokeMethod(
        field,
        [field] {
            if (field->hasFocus())
                ApplyFocusAction(field, LumitagOptions().focus_action_option);
        },
        Qt::QueuedConnection);
}

namespace {

std::optional<lumitag::DateGuess> GuessDateOfSelected(TfrmMain& window)
{
    QTreeWidgetItem* row = SelectedRow(window.lvFiles);
    if (!row)
        return std::nullopt;
    const int index = window.lvFiles->indexOfTopLevelItem(row);
    const auto pathOfRow = [&window](int at) {
        const QTreeWidgetItem* neighbour = window.lvFiles->topLevelItem(at);  // none outside the list
        return neighbour ? window.FullFileName(neighbour->text(0).toStdString()) : std::string();
    };
    const lumitag::ListNeighbours rows{window.SelectedFullFileName(), pathOfRow(index - 1), pathOfRow(index + 1)};
    return lumitag::GuessDateAndSource(rows, window.Exif().tracer);
}

}  // namespace

double TfrmMain::GuessDate()
{
    const auto guess = GuessDateOfSelected(*this);
    return guess ? guess->value : lumitag::kNoDate;
}

void TfrmMain::btChangeClick()
{
    if (selectionEditor_->SeveralSelected()) {
        selectionEditor_->Begin();
        return;
    }
    const std::string path = SelectedFullFileName();
    if (path.empty())
        return;
    if (!kivUtil::IsExistingFile(path)) {
        kivUtil::ShowWarning(TextOfKey("_file_does_not_exist_must_refresh").c_str(), path.c_str());
        return;
    }
    // The photo as it is now, not as it was listed: another program may
    // have captioned it since, and a proposal goes only into a field that
    // is empty in the file.
    if (QTreeWidgetItem* row = SelectedRow(lvFiles); row && photoChanges_->Reread(row))
        ShowSelectedItem();
    const auto& options = LumitagOptions();
    if (txDescription->text().isEmpty())
        Propose(txDescription,
                Q(lumitag::ProposedDescription(options.default_description_option, path, options.last_description,
                                               options.firstDescription)),
                DescriptionSourceKey(options.default_description_option));
    if (txUserComment->text().isEmpty())
        Propose(txUserComment, Q(options.default_user_comment), "_proposal_previous_comment");
    if (txArtist->text().isEmpty())
        Propose(txArtist, Q(options.default_artist), "_proposal_default_artist");
    if (txDate->text().isEmpty()) {
        const auto guess = GuessDateOfSelected(*this);
        Propose(txDate, guess && guess->value != lumitag::kNoDate ? lumitag::FormatDateTime(guess->value) : QString(),
                guess ? DateSourceKey(guess->source) : "");
    }
    SetEditMode(true);
    if (!lastEditField)
        lastEditField = txDescription;
    // The field may have the focus already: its action is run explicitly.
    lastEditField->setFocus();
    txDescriptionEnter(lastEditField);
    QCoreApplication::processEvents();
}

void TfrmMain::btValidateClick()
{
    ValidateEdit(true);
}

bool TfrmMain::ValidateEdit(bool editNext)
{
    if (QWidget* focused = QApplication::focusWidget(); IsEditField(*this, focused))
        lastEditField = static_cast<QLineEdit*>(focused);
    const lumitag::PhotoEdits edits = EditsOfFields(*this);
    if (edits.dateNotUnderstood) {
        // Nothing of the photo is written: the typed values stay for the
        // user to put the date right.
        ShowAsRefused(txDate, true);
        ShowStatus(kivUtil::FillPlaceholder(TextOfKey("_date_not_understood"), lumitag::TypedDateExamples().toStdString()));
        txDate->setFocus();
        return false;
    }
    if (selectionEditor_->EditingSeveral()) {
        selectionEditor_->Validate(edits);
        return true;
    }
    QTreeWidgetItem* row = SelectedRow(lvFiles);
    if (!row) {
        // The selection was cleared during the edit: there is no file to
        // write or date, yet the typed values still become proposals. No
        // write status applies.
        StoreProposals(edits, firstDescriptionPending);
        ShowStatus("");
        EndRun();
        return true;
    }
    const std::string path = SelectedFullFileName();
    const std::string caption = row->text(0).toStdString();
    // One validation is one batch of the undo journal, file dates included.
    const lumitag::journal::Journal journal;
    lumitag::journal::BatchWriter batch(journal, lumitag::journal::BatchKind::Caption, "window: validation");
    lumitag::metadata::PlacesNotUpdated notUpdated;
    const lumitag::EditOutcome outcome = lumitag::ApplyPhotoEdits(exif, path, edits, &batch, &notUpdated);
    if (outcome == lumitag::EditOutcome::ReadFailed) {
        ShowStatus(kivUtil::FillPlaceholder(TextOfKey("_error_reading_exif_from_file"), path));
        return false;
    }
    if (outcome == lumitag::EditOutcome::TooLong) {
        // Refused before anything was written: the edit stays for the user
        // to shorten.
        ShowStatus(TextOfKey("failed_to_write") + caption + " (" + lumitag::TooLongReason(exif) + ")");
        return false;
    }
    StoreProposals(edits, firstDescriptionPending);
    suggestions_->RememberEdited();
    firstDescriptionPending = false;

    // A caption place that kept its old bytes is named after the result.
    const std::string places = lumitag::PlacesNotUpdatedNames(notUpdated);
    const std::string placesText = places.empty() ? "" : kivUtil::FillPlaceholder(TextOfKey("_not_updated"), places);
    switch (outcome) {
    case lumitag::EditOutcome::Wrote:
        ShowStatus(caption + TextOfKey("_wrote") + (placesText.empty() ? "" : " " + placesText));
        DropRenameList();  // its proposals are stale
        RefreshRow(row, caption);
        break;
    case lumitag::EditOutcome::WriteFailed: {
        // The run stops on this photo with the typed values kept: Enter
        // tries again, Escape gives up.
        const std::string status =
            TextOfKey("failed_to_write") + caption + " (" + lumitag::WriteFailureReason(exif) + ")";
        MarkWriteFailure(row, status);
        ShowStatus(status);
        return false;
    }
    case lumitag::EditOutcome::NotJournaled: {
        const std::string status = TextOfKey("_undo_not_journaled") + batch.error();
        MarkWriteFailure(row, status);
        ShowStatus(status);
        return false;
    }
    default:
        ShowStatus(placesText.empty() ? "" : caption + ": " + placesText);
        break;
    }
    if (LumitagOptions().change_file_date && !txDate->text().isEmpty())
        SetFileDates(txDate->text().toStdString(), path);
    batch.Finish(lumitag::journal::BatchWriter::Pruning::Later);
    PruneJournalLater();
    if (outcome == lumitag::EditOutcome::Wrote)
        btUndoCaption->setEnabled(true);
    if (!editNext) {
        EndRun();
        return true;
    }

    if (reloadPending) {
        // The folder changed during the edit: the list is reloaded now, with
        // this photo still selected, and the run goes on from it.
        const QString status = windowTitle();
        ReloadKeepingSelection();
        setWindowTitle(status);
        row = SelectedRow(lvFiles);
        if (!row) {
            EndRun();
            return true;
        }
    }
    EditNextRow(lvFiles->indexOfTopLevelItem(row));
    return true;
}

void TfrmMain::EditNextRow(int validated)
{
    std::vector<std::string> skipped;
    const auto skippedStatus = [&skipped] {
        std::string text;
        for (const auto& name : skipped)
            text += (text.empty() ? "" : " ") + kivUtil::FillPlaceholder(TextOfKey("_skipped_unreadable"), name);
        return text;
    };
    for (int next = validated + 1; next < lvFiles->topLevelItemCount(); ++next) {
        QTreeWidgetItem* nextRow = lvFiles->topLevelItem(next);
        const std::string caption = nextRow->text(0).toStdString();
        if (IsUnreadablePhoto(nextRow, FullFileName(caption), exif.tracer)) {
            skipped.push_back(caption);
            continue;
        }
        lvFiles->setCurrentItem(nextRow);  // selects it alone and runs the selection handling
        lvFiles->scrollToItem(nextRow);
        btChangeClick();
        if (!skipped.empty())
            AppendStatus(skippedStatus());
        return;
    }
    const std::string skippedText = skippedStatus();
    AppendStatus(TextOfKey("_end_of_list") + (skippedText.empty() ? "" : " " + skippedText));
    EndRun();
}

void TfrmMain::btCancelClick()
{
    EndRun();
    ShowSelectedItem();
}

void TfrmMain::SetFileDates(const std::string& dateText, const std::string& path)
{
    const std::string status = lumitag::SetFileDates(QString::fromStdString(dateText), path);
    if (!status.empty())
        ShowStatus(status);
}
