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
#include "app/window/Frmmainmodule.h"
#include "app/window/PhotoChanges.h"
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

// A proposed value is shown grey and italic until the user edits it.
void ShowAsProposal(QLineEdit* field, bool proposed)
{
    if (field->property(kProposedProperty).toBool() == proposed)
        return;
    field->setProperty(kProposedProperty, proposed);
    QFont font = field->font();
    font.setItalic(proposed);
    field->setFont(font);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, QPalette().color(proposed ? QPalette::PlaceholderText : QPalette::Text));
    field->setPalette(palette);
}

// A field whose text is refused (a date that is no date) shows so until it is
// edited.
void ShowAsRefused(QLineEdit* field, bool refused)
{
    if (field->property(kRefusedProperty).toBool() == refused)
        return;
    field->setProperty(kRefusedProperty, refused);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, refused ? QColor(255, 205, 205) : QPalette().color(QPalette::Base));
    field->setPalette(palette);
}

// A proposal for an empty field counts as typed, so that Validate writes it.
void Propose(QLineEdit* field, const QString& text)
{
    field->setText(text);
    field->setModified(!text.isEmpty());
    ShowAsProposal(field, !text.isEmpty());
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


lumitag::PhotoEdits MarkedFields(const TfrmMain& window)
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

// The edited texts become the proposals for the next photos; the date never
// does.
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
            ShowAsProposal(field, false);
            ShowAsRefused(field, false);
        }
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, editing ? QPalette().color(QPalette::Base) : QPalette().color(QPalette::Button));
        field->setPalette(palette);
    }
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
        ShowAsProposal(field, false);
        ShowAsRefused(field, false);
    }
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

double TfrmMain::GuessDate()
{
    QTreeWidgetItem* row = SelectedRow(lvFiles);
    if (!row)
        return lumitag::kNoDate;
    const int index = lvFiles->indexOfTopLevelItem(row);
    const auto pathOfRow = [this](int at) {
        const QTreeWidgetItem* neighbour = lvFiles->topLevelItem(at);  // none outside the list
        return neighbour ? FullFileName(neighbour->text(0).toStdString()) : std::string();
    };
    const lumitag::ListNeighbours rows{SelectedFullFileName(), pathOfRow(index - 1), pathOfRow(index + 1)};
    return lumitag::GuessDate(rows, exif.tracer).value_or(lumitag::kNoDate);
}

void TfrmMain::btChangeClick()
{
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
        Propose(txDescription, Q(lumitag::ProposedDescription(options.default_description_option, path,
                                                               options.last_description, options.firstDescription)));
    if (txUserComment->text().isEmpty())
        Propose(txUserComment, Q(options.default_user_comment));
    if (txArtist->text().isEmpty())
        Propose(txArtist, Q(options.default_artist));
    if (txDate->text().isEmpty()) {
        const double guess = GuessDate();
        Propose(txDate, guess == lumitag::kNoDate ? QString() : lumitag::FormatDateTime(guess));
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
    if (QWidget* focused = QApplication::focusWidget(); IsEditField(*this, focused))
        lastEditField = static_cast<QLineEdit*>(focused);
    const lumitag::PhotoEdits edits = MarkedFields(*this);
    if (edits.dateNotUnderstood) {
        // Nothing of the photo is written: the typed values stay for the
        // user to put the date right.
        ShowAsRefused(txDate, true);
        ShowStatus(kivUtil::FillPlaceholder(TextOfKey("_date_not_understood"), lumitag::TypedDateExamples().toStdString()));
        txDate->setFocus();
        return;
    }
    QTreeWidgetItem* row = SelectedRow(lvFiles);
    if (!row) {
        // The selection was cleared during the edit: there is no file to
        // write or date, yet the typed values still become proposals. No
        // write status applies.
        StoreProposals(edits, firstDescriptionPending);
        ShowStatus("");
        EndRun();
        return;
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
        return;
    }
    if (outcome == lumitag::EditOutcome::TooLong) {
        // Refused before anything was written: the edit stays for the user
        // to shorten.
        ShowStatus(TextOfKey("failed_to_write") + caption + " (" + lumitag::TooLongReason(exif) + ")");
        return;
    }
    StoreProposals(edits, firstDescriptionPending);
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
        return;
    }
    case lumitag::EditOutcome::NotJournaled: {
        const std::string status = TextOfKey("_undo_not_journaled") + batch.error();
        MarkWriteFailure(row, status);
        ShowStatus(status);
        return;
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

    if (reloadPending) {
        // The folder changed during the edit: the list is reloaded now, with
        // this photo still selected, and the run goes on from it.
        const QString status = windowTitle();
        ReloadKeepingSelection();
        setWindowTitle(status);
        row = SelectedRow(lvFiles);
        if (!row) {
            EndRun();
            return;
        }
    }
    EditNextRow(lvFiles->indexOfTopLevelItem(row));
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
