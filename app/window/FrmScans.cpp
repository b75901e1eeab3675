// Scans that outlast the synchronous limit: they go on on their own threads
// while a short timer takes their results in, a slice at a time, so that the
// window keeps painting and answering; their progress shows in the folder
// area with a button that cancels them.
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include "app/window/Frmmainmodule.h"
#include "app/window/ScanStates.h"

namespace {

// The progress shows only for a scan that lasts longer than this.
constexpr qint64 kProgressAfterMs = 300;
// Time the timer spends on rows per tick, so that input waits less than
// a frame or two.
constexpr int kRowBudgetMs = 12;
// Time spent deleting rows that left a list, per turn of the event loop.
constexpr int kDeleteBudgetMs = 5;

}  // namespace

bool TfrmMain::WaitSynchronously(const QElapsedTimer& handling, const std::function<bool(int)>& waitMs)
{
    // The limit counts from the start of the handler: what it spent before
    // the scan started (emptying a long list) is input waiting too.
    for (;;) {
        const qint64 left = synchronousScanLimit_ - handling.elapsed();
        if (waitMs(static_cast<int>(std::clamp<qint64>(left, 0, 5))))
            return true;
        if (left <= 0)
            return false;
    }
}

void TfrmMain::PumpScans()
{
    if (listLoad_) {
        ListLoad& load = *listLoad_;
        // Read before the rows are taken: what ended before is all queued.
        const bool ended = load.scan.Ended();
        AddListRows(load, kRowBudgetMs);
        if (ended && load.waiting.empty())
            FinishListLoad(load.scan.Whole());
    }
    if (renamePreview_ && renamePreview_->task.Ended()) {
        // The rows of a whole preview go in a slice at a time, like the list's.
        RenamePreview& preview = *renamePreview_;
        const bool whole = preview.task.Whole();
        if (whole)
            AddRenamePreviewRows(preview, kRowBudgetMs);
        if (!whole || preview.shown == preview.rows.size())
            FinishRenamePreview();
    }
    if (!listLoad_ && !renamePreview_)
        scanPump_->stop();
    ShowScanProgress();
}

void TfrmMain::ShowScanProgress()
{
    // The list's load first: a rename preview at the same time waits its turn.
    qint64 runningMs = -1;
    const lumitag::ScanControl* control = nullptr;
    if (listLoad_) {
        runningMs = listLoad_->started.elapsed();
        control = &listLoad_->scan.Control();
    } else if (renamePreview_) {
        runningMs = renamePreview_->started.elapsed();
        control = &renamePreview_->task.Control();
    }
    const bool show = control && runningMs >= kProgressAfterMs;
    if (show) {
        // Until the walk has counted them all, the bar only moves along.
        const auto found = static_cast<int>(std::min<std::size_t>(control->PhotosFound(), INT_MAX));
        const auto read = static_cast<int>(std::min<std::size_t>(control->PhotosRead(), INT_MAX));
        pbScan->setRange(0, control->WalkDone() ? found : 0);
        pbScan->setValue(read);
    }
    pbScan->setVisible(show);
    btStopScan->setVisible(show);
}

void TfrmMain::CancelScans()
{
    if (listLoad_)
        listLoad_->scan.Cancel();
    if (renamePreview_)
        renamePreview_->task.Cancel();
}

void TfrmMain::EmptyList(QTreeWidget* list)
{
    // Taking the rows out is several times quicker than deleting them, which
    // for 100,000 rows would keep input waiting for most of a tenth of a
    // second; they are deleted afterwards, a few milliseconds at a time.
    list->selectionModel()->clear();  // as clear() does, signals included
    const QList<QTreeWidgetItem*> rows = list->invisibleRootItem()->takeChildren();
    if (rows.isEmpty())
        return;
    discardedRows_.insert(discardedRows_.end(), rows.begin(), rows.end());
    rowDeleter_->start();
}

void TfrmMain::DeleteDiscardedRows()
{
    QElapsedTimer spent;
    spent.start();
    constexpr std::size_t kSlice = 512;
    while (!discardedRows_.empty() && spent.elapsed() < kDeleteBudgetMs) {
        const std::size_t count = std::min(kSlice, discardedRows_.size());
        for (std::size_t i = discardedRows_.size() - count; i < discardedRows_.size(); ++i)
            delete discardedRows_[i];
        discardedRows_.resize(discardedRows_.size() - count);
    }
    if (discardedRows_.empty())
        rowDeleter_->stop();
}
