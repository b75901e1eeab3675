// The first tab's file list: rows, sorting, selection, the folder scan, the
// folder watch, the first paint and the picture preview.
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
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

// The date column's value: the parsed text, 0 for "no date" or anything else.
double DateColumnValue(const QTreeWidgetItem* row)
{
    return lumitag::ParseDateText(row->text(3)).value_or(lumitag::kNoDate);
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
        const double a = DateColumnValue(row1), b = DateColumnValue(row2);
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
            keyed.push_back({row, DateColumnValue(row), {}});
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

void TfrmMain::AddFolderRows(const std::string& folder, bool recursive, lumitag::VisitedFolders& visited)
{
    if (!visited.Enter(folder))
        return;
    std::vector<Titem> records;
    ScanFolder(folder, records);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(records.size()));
    for (const auto& record : records) {
        auto* row = new QTreeWidgetItem;
        FillRow(row, record);
        rows.append(row);
    }
    lvFiles->addTopLevelItems(rows);
    if (!recursive)
        return;
    for (const auto& sub : lumitag::SubFolders(folder))
        AddFolderRows(sub, true, visited);
}

void TfrmMain::AddFolderToList(const std::string& folder, bool recursive)
{
    lumitag::VisitedFolders visited;
    AddFolderRows(folder, recursive, visited);
}

void TfrmMain::LoadFileList()
{
    kivUtil::TWaitCursor wait;
    lvFiles->clear();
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
    {
        // The rows arrive in one batch per folder; no selection handling runs
        // until the first row is selected below.
        const QSignalBlocker block(lvFiles);
        lvFiles->setUpdatesEnabled(false);
        AddFolderToList(rootFolder, chkRecursive->isChecked());
        lvFiles->setUpdatesEnabled(true);
    }
    if (lvFiles->topLevelItemCount() > 0) {
        QTreeWidgetItem* first = lvFiles->topLevelItem(0);
        lvFiles->setCurrentItem(first);
        first->setSelected(true);
        lvFiles->setFocus();
        StartWatching();
    } else {
        // Nothing listed: the previous folder's watch would only reload this one.
        StopWatching();
    }
    ShowStatus("");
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
    const bool changed = watchHandle.Poll(timerFiles->interval() / 10);
    if (!changed) {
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
        lvFiles->clear();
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
        lvFiles->clear();
    cbFormatChange();
}

void TfrmMain::tabMainChange()
{
    if (tabMain->currentWidget() == tabEXIF && lvFiles->topLevelItemCount() == 0)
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
    if (!chkPreview->isChecked()) {
        imImage->hide();
        imImage->clear();
        return;
    }
    const std::string path = SelectedFullFileName();
    QImage picture = path.empty() ? QImage() : lumitag::DecodeJpegPreview(path).image;
    if (picture.isNull()) {
        imImage->clear();
        ShowStatus(TextOfKey("_error_reading_image"));
    } else {
        picture = lumitag::UprightPicture(picture, lumitag::ReadExifOrientation(path));
        imImage->setPixmap(QPixmap::fromImage(picture));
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
