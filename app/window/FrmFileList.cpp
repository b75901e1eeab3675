// The first tab's file list: rows, sorting, selection, the folder scan, the
// folder watch, the first paint and the picture preview.
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <sys/stat.h>

#include "app/kivUtilGui.h"
#include "app/window/Frmmainmodule.h"
#include "app/window/PhotoChanges.h"
#include "app/window/ScanStates.h"
#include "catalogue/DateTimeValue.h"
#include "catalogue/JpegPreview.h"
#include "localisation/Kivlocal.h"
#include "util/QtText.h"
#include "util/kivUtil.h"

namespace {

using kivUtil::Q;

// A caption whose places disagree is drawn apart, its tooltip listing them.
void MarkSources(QTreeWidgetItem* row, int column, const lumitag::metadata::FieldSources& sources)
{
    const bool disagree = sources.Disagree();
    QFont font = row->font(column);
    font.setItalic(disagree);
    row->setFont(column, font);
    row->setForeground(column, disagree ? QBrush(QColor(0xB0, 0x50, 0x00)) : QBrush());
    row->setToolTip(column, disagree ? Q(sources.Listing()) : QString());
}

// The date column's sort key: the parsed text on one time line, "no date"
// or anything else first.
double DateColumnKey(const QTreeWidgetItem* row)
{
    return lumitag::DateOrderKey(lumitag::ParseDateText(row->text(3)).value_or(lumitag::kNoDate));
}

}  // namespace

// ---------------------------------------------------------------- records

std::string TfrmMain::FullFileName(const std::string& name) const
{
    return lumitag::FullFileName(name, rootFolder);
}

double TfrmMain::GetExifDate(const Texif_stl* document) const
{
    return lumitag::GetExifDate(document ? *document : exif);
}

TfrmMain::Titem TfrmMain::LoadItem(const std::string& fileName)
{
    return Titem(fileName, rootFolder, exif);
}

void TfrmMain::ScanFolder(const std::string& folder, std::vector<Titem>& records)
{
    lumitag::ScanFolder(folder, rootFolder, exif, records);
}

// ---------------------------------------------------------------- rows

void TfrmMain::FillRow(QTreeWidgetItem* row, const Titem& record)
{
    row->setText(0, Q(record.fileName));
    row->setText(1, Q(record.imageDescription));
    row->setText(2, Q(record.userComment));
    row->setText(3, Q(lumitag::ItemDateText(record)));
    row->setText(4, Q(record.artist));
    // A row filled from its file carries no mark of an earlier failed write.
    ClearWriteFailure(row);
    MarkSources(row, 1, record.descriptionSources);
    MarkSources(row, 4, record.artistSources);
}

void TfrmMain::RefreshRow(QTreeWidgetItem* row, const std::string& name)
{
    FillRow(row, LoadItem(name));
}

std::string TfrmMain::SelectedFileName() const
{
    const auto selected = lvFiles->selectedItems();
    return selected.isEmpty() ? std::string() : selected.front()->text(0).toStdString();
}

std::string TfrmMain::SelectedFullFileName() const
{
    return FullFileName(SelectedFileName());
}

int TfrmMain::lvFilesCompare(const QTreeWidgetItem* row1, const QTreeWidgetItem* row2) const
{
    if (sortColumn == 3) {
        const double a = DateColumnKey(row1), b = DateColumnKey(row2);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    const int column = std::clamp(sortColumn, 0, 4);
    return kivUtil::CompareIgnoringAsciiCase(row1->text(column).toStdString(), row2->text(column).toStdString());
}

void TfrmMain::lvFilesColumnClick(int column)
{
    sortColumn = column;
    SortFileList();
}

// Sorts ascending by sortColumn. Each row's key is computed once per sort, so a
// sort by date parses every date text once, not once per comparison.
void TfrmMain::SortFileList()
{
    struct Keyed {
        QTreeWidgetItem* row;
        double date;
        std::string text;
    };
    const int column = std::clamp(sortColumn, 0, 4);
    QTreeWidgetItem* selected = lvFiles->selectedItems().isEmpty() ? nullptr : lvFiles->selectedItems().front();
    QTreeWidgetItem* current = lvFiles->currentItem();

    const QSignalBlocker block(lvFiles);
    const QList<QTreeWidgetItem*> rows = lvFiles->invisibleRootItem()->takeChildren();
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(rows.size()));
    for (auto* row : rows) {
        if (column == 3)
            keyed.push_back({row, DateColumnKey(row), {}});
        else
            keyed.push_back({row, 0, row->text(column).toStdString()});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [column](const Keyed& a, const Keyed& b) {
        return column == 3 ? a.date < b.date : kivUtil::CompareIgnoringAsciiCase(a.text, b.text) < 0;
    });
    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(rows.size());
    for (const auto& k : keyed)
        sorted.append(k.row);
    lvFiles->addTopLevelItems(sorted);
    if (current)
        lvFiles->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    if (selected)
        selected->setSelected(true);
}

void TfrmMain::lvFilesSelectItem(QTreeWidgetItem* row, bool selected)
{
    if (!row || !selected)
        return;
    ShowSelectedItem();
    SetEditMode(false);
    ShowPreview();
    // An edit ended by choosing another photo: a reload that waited for it
    // runs once this selection is done.
    if (reloadPending)
        QMetaObject::invokeMethod(this, &TfrmMain::RunPendingReload, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- scan and load

namespace {

QTreeWidgetItem* NewRow(TfrmMain& window, const lumitag::Titem& record)
{
    auto* row = new QTreeWidgetItem;
    window.FillRow(row, record);
    return row;
}

}  // namespace

void TfrmMain::AddFolderToList(const std::string& folder, bool recursive)
{
    lumitag::ScanRequest request;
    request.folder = folder;
    request.rootFolder = rootFolder;
    request.recursive = recursive;
    request.tracer = exif.tracer;
    lumitag::ScanControl control;
    lumitag::ScanTree(request, control, [this](lumitag::FolderRecords&& found) {
        QList<QTreeWidgetItem*> rows;
        rows.reserve(static_cast<qsizetype>(found.records.size()));
        for (const auto& record : found.records)
            rows.append(NewRow(*this, record));
        lvFiles->addTopLevelItems(rows);
    });
}

void TfrmMain::LoadFileList()
{
    kivUtil::TWaitCursor wait;
    QElapsedTimer handling;
    handling.start();
    AbandonListLoad();
    EmptyList(lvFiles);
    // The rename list may name files that this reload sees otherwise.
    DropRenameList();
    const std::string text = cbLastDirs->currentText().toStdString();
    if (text.empty())
        return;
    rootFolder = lumitag::RootFolderFromText(text);
    if (!kivUtil::IsExistingFolder(rootFolder)) {
        StopWatching();
        const std::string message = TextOfKey("_folder_does_not_exists");
        kivUtil::ShowWarning(message.c_str(), rootFolder.c_str());
        return;
    }
    if (exif.tracer) {
        // While tracing, the engine's text follows the list's order: the
        // photos are read one after the other, here.
        const QSignalBlocker block(lvFiles);
        AddFolderToList(rootFolder, chkRecursive->isChecked());
        FinishListLoad(true);
        return;
    }
    // No reload can start while this one runs; the end of the load opens
    // the watch again.
    StopWatching();
    lumitag::ScanRequest request;
    request.folder = request.rootFolder = rootFolder;
    request.recursive = chkRecursive->isChecked();
    listLoad_ = std::make_unique<ListLoad>(request);
    ListLoad& load = *listLoad_;
    const bool ended = WaitSynchronously(handling, [this, &load](int ms) {
        const bool scanEnded = load.scan.Wait(std::chrono::milliseconds(ms));
        AddListRows(load, -1);
        return scanEnded && load.waiting.empty();
    });
    if (ended) {
        FinishListLoad(load.scan.Whole());
        return;
    }
    // The rows go on arriving while the window answers; the list takes no
    // clicks until they are all in.
    lvFiles->setEnabled(false);
    scanPump_->start();
}

void TfrmMain::AddListRows(ListLoad& load, int budgetMs)
{
    for (auto& folder : load.scan.TakeReady())
        if (!folder.records.empty())
            load.waiting.push_back(std::move(folder));
    QElapsedTimer spent;
    spent.start();
    const QSignalBlocker block(lvFiles);
    // Slices small enough that a budget of a few milliseconds is kept.
    constexpr size_t kSlice = 256;
    while (!load.waiting.empty() && (budgetMs < 0 || spent.elapsed() < budgetMs)) {
        std::vector<Titem>& records = load.waiting.front().records;
        QList<QTreeWidgetItem*> rows;
        const size_t count = std::min(kSlice, records.size() - load.nextRow);
        rows.reserve(static_cast<qsizetype>(count));
        for (size_t i = 0; i < count; ++i)
            rows.append(NewRow(*this, records[load.nextRow++]));
        lvFiles->addTopLevelItems(rows);
        if (load.nextRow == records.size()) {
            load.waiting.pop_front();
            load.nextRow = 0;
        }
    }
}

void TfrmMain::FinishListLoad(bool whole)
{
    std::vector<std::function<void()>> then;
    if (listLoad_)
        then = std::move(listLoad_->then);
    listLoad_.reset();
    lvFiles->setEnabled(true);
    ShowScanProgress();
    if (lvFiles->topLevelItemCount() > 0) {
        QTreeWidgetItem* first = lvFiles->topLevelItem(0);
        lvFiles->setCurrentItem(first);
        first->setSelected(true);
        lvFiles->setFocus();
        // A cancelled load lists only part of the folder; watching it would
        // start the whole scan again at the next change.
        if (whole)
            StartWatching();
    } else {
        // Nothing listed: the previous folder's watch would only reload this one.
        StopWatching();
    }
    ShowStatus("");
    for (auto& action : then)
        action();
}

void TfrmMain::AbandonListLoad()
{
    if (!listLoad_)
        return;
    listLoad_.reset();
    lvFiles->setEnabled(true);
    ShowScanProgress();
}

void TfrmMain::RunAfterLoad(std::function<void()> action)
{
    if (listLoad_)
        listLoad_->then.push_back(std::move(action));
    else
        action();
}

// ---------------------------------------------------------------- watch

void TfrmMain::StartWatching()
{
    StopWatching();
    if (rootFolder.empty())
        return;
    watchHandle.Start(rootFolder, chkRecursive->isChecked());
    timerFiles->start();
}

void TfrmMain::StopWatching()
{
    if (timerFiles)
        timerFiles->stop();
    watchHandle.Stop();
}

void TfrmMain::timerFilesTimer()
{
    if (!watchHandle.IsWatching())
        return;
    timerFiles->stop();
    const lumitag::FolderChanges changes = watchHandle.Poll(timerFiles->interval() / 10);
    // Listed photos that another program rewrote are read again in place,
    // even during an edit; only new or vanished names reload the list.
    const bool allListed = changes.photos.empty() || photoChanges_->Follow(changes.photos);
    if (!changes.names && allListed) {
        timerFiles->start();
        return;
    }
    if (editMode) {
        // The typed values come first: the reload waits for the edit to end.
        StopWatching();
        reloadPending = true;
        return;
    }
    ReloadKeepingSelection();
}

void TfrmMain::ReloadKeepingSelection()
{
    reloadPending = false;
    const QString caption = Q(SelectedFileName());
    const auto selected = lvFiles->selectedItems();
    const int index = selected.isEmpty() ? 0 : lvFiles->indexOfTopLevelItem(selected.front());

    StopWatching();
    SetEditMode(false);
    btRefreshClick();
    RunAfterLoad([this, caption, index] { SelectAfterReload(caption, index); });
}

void TfrmMain::SelectAfterReload(const QString& caption, int index)
{
    const int count = lvFiles->topLevelItemCount();
    if (count == 0)
        return;
    QTreeWidgetItem* target = nullptr;
    if (!caption.isEmpty()) {
        for (int i = 0; i < count && !target; ++i)
            if (lvFiles->topLevelItem(i)->text(0).compare(caption, Qt::CaseInsensitive) == 0)
                target = lvFiles->topLevelItem(i);
    }
    if (!target)
        target = lvFiles->topLevelItem(std::min(index, count - 1));
    lvFiles->setCurrentItem(target);
    target->setSelected(true);
}

// ---------------------------------------------------------------- folder area handlers

void TfrmMain::btRefreshClick()
{
    SetDefaultButton(btRefresh, false);  // Enter in the folder box reloads once
    const std::string folder = lumitag::RootFolderFromText(cbLastDirs->currentText().toStdString());
    if (kivUtil::IsExistingFolder(folder))
        AddRecentFolder(folder);
    liveRecords.clear();
    UpdateLivePreview();
    if (tabMain->currentWidget() == tabEXIF) {
        LoadFileList();
        SetEditMode(false);
    } else {
        btPreviewClick(btRefresh);
    }
}

void TfrmMain::btBrowseClick()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, Q(TextOfKey("_select_root_title")), cbLastDirs->currentText(), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    if (chosen != cbLastDirs->currentText()) {
        cbLastDirs->setEditText(chosen);
        AddRecentFolder(chosen.toStdString());
    }
    if (tabMain->currentWidget() == tabEXIF)
        LoadFileList();
    else
        EmptyList(lvFiles);
    liveRecords.clear();
    UpdateLivePreview();
    cbFormatChange();
}

void TfrmMain::cbLastDirsKeyPress()
{
    SetDefaultButton(btRefresh, true);
}

void TfrmMain::chkRecursiveClick()
{
    if (tabMain->currentWidget() == tabEXIF)
        LoadFileList();
    else
        EmptyList(lvFiles);
    cbFormatChange();
}

void TfrmMain::tabMainChange()
{
    if (tabMain->currentWidget() == tabEXIF && lvFiles->topLevelItemCount() == 0 && !listLoad_)
        LoadFileList();
    // The rename tab shows the first new name as soon as it is opened, not
    // only once the pattern is edited.
    if (tabMain->currentWidget() == tabRename && lbLivePreview->text().isEmpty())
        UpdateLivePreview();
}

void TfrmMain::FormPaint()
{
    if (!firstPaintPending)
        return;
    firstPaintPending = false;
    QCoreApplication::processEvents();
    LoadFileList();
    RunAfterLoad([this] { SelectArgumentFile(); });
}

void TfrmMain::SelectArgumentFile()
{
    if (arguments_.isEmpty())
        return;
    std::string argument = lumitag::RootFolderFromText(arguments_.front().toStdString());
    if (argument.size() > 1)
        argument.pop_back();
    if (!kivUtil::IsExistingFile(argument))
        return;
    const std::string truePath = kivUtil::TrueCasePath(argument);
    const QString name = Q(truePath.substr(truePath.find_last_of('/') + 1));
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvFiles->topLevelItem(i);
        if (row->text(0).compare(name, Qt::CaseInsensitive) == 0) {
            lvFiles->setCurrentItem(row);
            row->setSelected(true);
            break;
        }
    }
}

// ---------------------------------------------------------------- preview

void TfrmMain::ShowPreview()
{
    previewWanted_.reset();
    if (!chkPreview->isChecked()) {
        previews_->DropQueued();
        imImage->hide();
        imImage->clear();
        return;
    }
    const std::string path = SelectedFullFileName();
    if (path.empty()) {
        ShowPreviewPicture({});
        return;
    }
    const auto key = lumitag::PreviewKey::Of(path);
    // The next photo is the one an edit run goes to.
    const auto selected = lvFiles->selectedItems();
    if (!selected.isEmpty()) {
        const QTreeWidgetItem* next = lvFiles->itemBelow(selected.front());
        if (next)
            previews_->Prefetch(lumitag::PreviewKey::Of(FullFileName(next->text(0).toStdString())));
    }
    if (const auto cached = previews_->Cached(key)) {
        ShowPreviewPicture(*cached);
        return;
    }
    // The previous photo's picture would pass for this one's.
    imImage->clear();
    imImage->show();
    previewWanted_ = key;
    previews_->Request(key);
}

void TfrmMain::PreviewReady()
{
    if (!previewWanted_ || !chkPreview->isChecked())
        return;
    // A picture of a photo no longer selected stays in the cache only.
    if (const auto cached = previews_->Cached(*previewWanted_)) {
        previewWanted_.reset();
        ShowPreviewPicture(*cached);
    }
}

void TfrmMain::ShowPreviewPicture(const lumitag::JpegPreview& preview)
{
    if (preview.image.isNull()) {
        imImage->clear();
        ShowStatus(TextOfKey("_error_reading_image"));
    } else {
        imImage->setPixmap(QPixmap::fromImage(preview.image));
        FitPreview();
        // A failed write of this photo stays in the caption.
        const auto selected = lvFiles->selectedItems();
        ShowStatus(selected.isEmpty() ? std::string() : WriteFailureOf(selected.front()));
    }
    imImage->show();
    chkPreview->raise();
}

void TfrmMain::FitPreview()
{
    const QPixmap picture = imImage->pixmap();
    const QRect area = panImage->contentsRect();
    if (const auto placed = lumitag::FitPreview(area.size(), picture.size()))
        imImage->setGeometry(*placed);
}

void TfrmMain::FitDateColumn()
{
    // Every month and hour of a day with two-digit fields, so that one- and
    // two-digit months and hours, AM and PM all count.
    const QFontMetrics metrics = lvFiles->fontMetrics();
    int widest = 0;
    for (int month = 1; month <= 12; ++month)
        for (int hour = 0; hour < 24; ++hour)
            if (const auto value = lumitag::EncodeDateTime({2008, month, 28, hour, 58, 58, 0}))
                widest = std::max(widest, metrics.horizontalAdvance(lumitag::FormatDateTime(*value)));
    const int margins = 2 * lvFiles->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvFiles) + 16;
    lvFiles->setColumnWidth(3, std::max(lvFiles->columnWidth(3), widest + margins));
}

void TfrmMain::panImageResize()
{
    FitPreview();
}

void TfrmMain::chkPreviewClick()
{
    ShowPreview();
}

std::size_t TfrmMain::CachedPreviews() const
{
    return previews_->CachedCount();
}

bool TfrmMain::PreviewsIdle() const
{
    return previews_->Idle();
}
