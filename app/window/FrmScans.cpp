// Scans that outlast the synchronous limit: they go on on their own threads
// while a short timer takes their results in, a slice at a time, so that the
// window keeps painting and answering; their progress shows in the folder
// area with a button that cancels them.
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "app/window/Frmmainmodule.h"
#include "app/window/ScanStates.h"

namespace {

// The progress shows only for a scan that lasts longer than this.
constexpr qint64 kProgressAfterMs = 300;
// Time the timer spends on rows per tick, so that input waits less than
// a frame or two.
constexpr int kRowBudgetMs = 12;

}  // namespace

bool TfrmMain::WaitSynchronously(const std::function<bool(int)>& waitMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const qint64 left = synchronousScanLimit_ - waited.elapsed();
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
