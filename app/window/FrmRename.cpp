// The rename tab: live preview, preview with collision check, and apply.
// The walk, the names and the check are lumitag_rename's; these handlers
// only move texts between the controls and that library.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <sys/stat.h>

#include "app/kivUtilGui.h"
#include "app/window/Frmmainmodule.h"
#include "app/window/ScanStates.h"
#include "localisation/Kivlocal.h"
#include "options/LumitagOptions.h"
#include "rename/RenameBatch.h"
#include "util/QtText.h"
#include "util/kivUtil.h"

namespace {

using kivUtil::Q;

// The duplicate mark of a row of lvRename.
constexpr int kMarkRole = Qt::UserRole + 1;

void StoreOption(bool& option, bool value)
{
    auto& options = LumitagOptions();
    if (option != value) {
        option = value;
        options.modified = true;
    }
}

}  // namespace

void TfrmMain::btPreviewClick(QObject* sender)
{
    if (sender == btApply) {
        ApplyShownRenames();
        return;
    }
    kivUtil::TWaitCursor wait;
    QElapsedTimer handling;
    handling.start();
    DropRenameList();
    const std::string folderText = cbLastDirs->currentText().toStdString();
    if (folderText.empty())
        return;
    // Checked before anything is stopped or emptied, so that a bad index
    // leaves the watch and the file list as they were.
    const std::string indexText = txIndex->text().toStdString();
    const auto startIndex = lumitag::ParseStartIndex(indexText);
    if (!startIndex) {
        kivUtil::ShowWarning("%s", lumitag::NotAnIntegerMessage(indexText).c_str());
        return;
    }
    const std::string root = lumitag::RenameRootFolder(folderText);
    if (!kivUtil::IsExistingFolder(root)) {
        kivUtil::ShowWarning(TextOfKey("_folder_does_not_exists").c_str(), root.c_str());
        return;
    }
    if (root != rootFolder) {
        // One folder at a time: the first tab's rows name files of the
        // previous folder, so they go, and the first tab loads this folder
        // when it is shown again.
        AbandonListLoad();
        SetEditMode(false);
        EmptyList(lvFiles);
        rootFolder = root;
    }
    if (exif.tracer) {
        RenameFolder(rootFolder, chkRecursive->isChecked(), false, chkRemoveAccent->isChecked(),
                     chkRemoveSpace->isChecked(), *startIndex);
        StartWatching();
        return;
    }
    // The preview is made on a thread of its own; a long one finishes while
    // the window answers, and any change of the pattern or its settings
    // drops it.
    renamePreview_ = std::make_unique<RenamePreview>(
        RenameSettingsOf(chkRecursive->isChecked(), false, chkRemoveAccent->isChecked(), chkRemoveSpace->isChecked(),
                         *startIndex));
    RenamePreview& preview = *renamePreview_;
    if (WaitSynchronously(handling, [&preview](int ms) { return preview.task.Wait(std::chrono::milliseconds(ms)); })) {
        FinishRenamePreview();
        return;
    }
    scanPump_->start();
}

void TfrmMain::FinishRenamePreview()
{
    const std::unique_ptr<RenamePreview> preview = std::move(renamePreview_);
    if (preview->task.Whole()) {
        AddRenamePreviewRows(*preview, -1);  // those not in the list yet
        shownRenames_.Show(preview->settings.rootFolder, std::move(preview->rows), preview->noCollision);
        ShowRenameVerdict(preview->noCollision);
    }
    ShowScanProgress();
    StartWatching();
}

void TfrmMain::ShowRenameVerdict(bool noCollision)
{
    btApply->setEnabled(shownRenames_.Applicable());
    lbDoublons->setVisible(!noCollision);
    RememberPreviewedFormat();
}

void TfrmMain::DropRenameList()
{
    renamePreview_.reset();
    ShowScanProgress();
    shownRenames_.Drop();
    btApply->setEnabled(false);
    lbDoublons->setVisible(false);
    EmptyList(lvRename);
}

void TfrmMain::ApplyShownRenames()
{
    if (!shownRenames_.Applicable())
        return;
    kivUtil::TWaitCursor wait;
    timerFiles->stop();
    // The first tab reloads its list when it is shown again.
    AbandonListLoad();
    SetEditMode(false);
    EmptyList(lvFiles);
    // An apply is one batch of the undo journal.
    const lumitag::journal::Journal journal;
    lumitag::journal::BatchWriter batch(journal, lumitag::journal::BatchKind::Rename, "window: rename");
    const std::vector<lumitag::RenameRow>& rows = shownRenames_.Apply(&batch);
    batch.Finish(lumitag::journal::BatchWriter::Pruning::Later);
    PruneJournalLater();
    UpdateUndoButtons();
    // The outcome stays listed; Apply waits for the next preview.
    EmptyList(lvRename);
    AddRenameRows(rows, CurrentLanguage());
    btApply->setEnabled(false);
    StartWatching();
}

void TfrmMain::AddRenamePreviewRows(RenamePreview& preview, int budgetMs)
{
    QElapsedTimer spent;
    spent.start();
    // Slices small enough that a budget of a few milliseconds is kept.
    constexpr std::size_t kSlice = 256;
    while (preview.shown < preview.rows.size() && (budgetMs < 0 || spent.elapsed() < budgetMs)) {
        const std::size_t count = std::min(kSlice, preview.rows.size() - preview.shown);
        AddRenameRows({preview.rows.data() + preview.shown, count}, preview.settings.language);
        preview.shown += count;
    }
}

void TfrmMain::RememberPreviewedFormat()
{
    // The recent list keeps the pattern trimmed, but the box must go on
    // showing the pattern just previewed: blanks at its ends are literal
    // characters, and Apply takes the box's text.
    const QString previewed = cbFormat->currentText();
    AddRecentFormat(previewed.toStdString());
    if (cbFormat->currentText() != previewed) {
        const QSignalBlocker block(cbFormat);
        cbFormat->setEditText(previewed);
    }
}

lumitag::RenameSettings TfrmMain::RenameSettingsOf(bool recursive, bool applyMode, bool foldAccents,
                                                    bool spacesToUnderscores, int startIndex) const
{
    lumitag::RenameSettings settings;
    settings.pattern = cbFormat->currentText().toStdString();
    settings.rootFolder = rootFolder;
    settings.recursive = recursive;
    settings.startIndex = startIndex;
    settings.cleaning = {foldAccents, spacesToUnderscores};
    settings.language = CurrentLanguage();
    settings.apply = applyMode;
    return settings;
}

void TfrmMain::RenameFolder(const std::string& folder, bool recursive, bool applyMode, bool foldAccents,
                            bool spacesToUnderscores, int startIndex)
{
    lumitag::RenameSettings settings =
        RenameSettingsOf(recursive, applyMode, foldAccents, spacesToUnderscores, startIndex);
    settings.rootFolder = folder;
    // An apply is one batch of the undo journal.
    const lumitag::journal::Journal journal;
    lumitag::journal::BatchWriter batch(journal, lumitag::journal::BatchKind::Rename, "window: rename");
    if (applyMode)
        settings.observer = &batch;
    lumitag::ScanControl control;
    std::vector<lumitag::RenameRow> rows;
    lumitag::RenameTree(settings, control, exif.tracer, rows);
    batch.Finish(lumitag::journal::BatchWriter::Pruning::Later);
    if (applyMode) {
        PruneJournalLater();
        UpdateUndoButtons();
        AddRenameRows(rows, settings.language);
        return;
    }
    const bool noCollision = lumitag::MarkDuplicates(rows, folder);
    AddRenameRows(rows, settings.language);
    shownRenames_.Show(folder, std::move(rows), noCollision);
    ShowRenameVerdict(noCollision);
}

void TfrmMain::AddRenameRows(std::span<const lumitag::RenameRow> rows, int language)
{
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    const QString texts[] = {Q(lumitag::StatusText(lumitag::RenameStatus::Yes, language)),
                             Q(lumitag::StatusText(lumitag::RenameStatus::No, language)),
                             Q(lumitag::StatusText(lumitag::RenameStatus::Done, language)),
                             Q(lumitag::StatusText(lumitag::RenameStatus::Failed, language))};
    for (const auto& row : rows) {
        auto* item = new QTreeWidgetItem({Q(row.fileName), Q(row.newName), texts[static_cast<int>(row.status)]});
        item->setData(0, kMarkRole, row.duplicate);
        if (row.duplicate)
            lvRenameCustomDrawItem(item);
        items.append(item);
    }
    const QSignalBlocker block(lvRename);
    lvRename->addTopLevelItems(items);
}

bool TfrmMain::MarkDuplicates()
{
    const int count = lvRename->topLevelItemCount();
    std::vector<lumitag::RenameRow> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* item = lvRename->topLevelItem(i);
        rows[static_cast<size_t>(i)].fileName = item->text(0).toStdString();
        rows[static_cast<size_t>(i)].newName = item->text(1).toStdString();
    }
    const bool none = lumitag::MarkDuplicates(rows, rootFolder);
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = lvRename->topLevelItem(i);
        item->setData(0, kMarkRole, rows[static_cast<size_t>(i)].duplicate);
        lvRenameCustomDrawItem(item);
    }
    return none;
}

bool TfrmMain::IsRenameRowMarked(const QTreeWidgetItem* row) const
{
    return row && row->data(0, kMarkRole).toBool();
}

void TfrmMain::lvRenameCustomDrawItem(QTreeWidgetItem* row)
{
    const bool marked = IsRenameRowMarked(row);
    for (int column = 0; column < lvRename->columnCount(); ++column) {
        if (marked)
            row->setForeground(column, Qt::red);
        else
            row->setData(column, Qt::ForegroundRole, QVariant());  // the palette's text colour
    }
}

void TfrmMain::UpdateLivePreview()
{
    const std::string indexText = txIndex->text().toStdString();
    if (indexText == "?")
        return;
    if (liveRecords.empty() && tabMain->currentWidget() != tabRename) {
        // Read once the tab is opened: a reload of the first tab must not
        // read the whole folder on this thread before its own load.
        lbLivePreview->clear();
        return;
    }
    if (liveRecords.empty()) {
        // The first name needs the folder's first photo by date, so every
        // photo is read: on the scan's threads, as the list reads them.
        lumitag::ScanRequest request;
        request.folder = lumitag::RenameRootFolder(cbLastDirs->currentText().toStdString());
        request.rootFolder = rootFolder;
        request.tracer = exif.tracer;
        request.places = lumitag::Titem::Places::ShownOnly;
        if (!request.folder.empty())
            liveRecords = lumitag::ScanTreeRecords(request);
        if (liveRecords.empty())
            return;
    }
    const auto startIndex = lumitag::ParseStartIndex(indexText);
    if (!startIndex) {
        // One mark however many keystrokes the index stays no number; a
        // name never ends with "?", which names cannot hold.
        if (!lbLivePreview->text().endsWith(u'?'))
            lbLivePreview->setText(lbLivePreview->text() + "?");
        return;
    }
    // An undated photo is named from its file's date, as in the table.
    lumitag::DateUndatedFromFile(liveRecords.front(), rootFolder);
    lbLivePreview->setText(Q(lumitag::BuildNewFileName(cbFormat->currentText().toStdString(), liveRecords.front(),
                                                       liveRecords, *startIndex, rootFolder,
                                                       chkRemoveAccent->isChecked(), chkRemoveSpace->isChecked(),
                                                       CurrentLanguage())));
}

void TfrmMain::cbFormatChange()
{
    DropRenameList();
    UpdateLivePreview();
}

bool TfrmMain::cbFormatKeyPress(const QString& typed)
{
    // ";" separates the recent formats in the option file.
    return typed == ";";
}

void TfrmMain::cbFormatClick()
{
    AddRecentFormat(cbFormat->currentText().toStdString());
}

void TfrmMain::chkRemoveAccentClick()
{
    StoreOption(LumitagOptions().remove_accentuated_letters, chkRemoveAccent->isChecked());
    cbFormatChange();
}

void TfrmMain::chkRemoveSpaceClick()
{
    StoreOption(LumitagOptions().remove_spaces, chkRemoveSpace->isChecked());
    cbFormatChange();
}
