// Undo in the window: "Undo last caption" on the first tab, "Undo last
// rename" on the rename tab, and at start the roll-back of a batch that a
// killed Lumitag left unfinished. The journal library does the work.
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdio>

#include "app/kivUtilGui.h"
#include "app/window/Frmmainmodule.h"
#include "journal/Undo.h"
#include "localisation/Kivlocal.h"

namespace {

constexpr const char* kUndoOrigin = "window: undo";

// One line per photo that stayed as it was, for the warning box.
std::string NotRestored(const lumitag::journal::UndoResult& result)
{
    std::string lines;
    for (const auto& line : result.lines) {
        if (line.status != lumitag::journal::UndoStatus::Refused && line.status != lumitag::journal::UndoStatus::Failed)
            continue;
        std::string reason = line.reason;
        if (reason == lumitag::journal::kChangedSinceBatch)
            reason = TextOfKey("_undo_changed_since");
        else if (reason == lumitag::journal::kGone)
            reason = TextOfKey("_undo_gone");
        lines += "\n" + line.photo + ": " + reason;
    }
    return lines;
}

std::size_t RestoredCount(const lumitag::journal::UndoResult& result)
{
    return static_cast<std::size_t>(std::count_if(result.lines.begin(), result.lines.end(), [](const auto& line) {
        return line.status == lumitag::journal::UndoStatus::Done;
    }));
}

}  // namespace

void TfrmMain::UpdateUndoButtons()
{
    const auto last = lumitag::journal::Journal().LastBatchOfEachKind();
    btUndoCaption->setEnabled(last.caption.has_value());
    btUndoRename->setEnabled(last.rename.has_value());
}

void TfrmMain::btUndoCaptionClick()
{
    UndoLastBatch(lumitag::journal::BatchKind::Caption);
    // The rows show the restored fields.
    LoadFileList();
}

void TfrmMain::btUndoRenameClick()
{
    timerFiles->stop();
    UndoLastBatch(lumitag::journal::BatchKind::Rename);
    // As after an apply: the lists are stale.
    DropRenameList();
    EmptyList(lvFiles);
    StartWatching();
}

void TfrmMain::UndoLastBatch(lumitag::journal::BatchKind kind)
{
    kivUtil::TWaitCursor wait;
    const lumitag::journal::Journal journal;
    if (const auto last = journal.LastBatch(kind))
        ReportUndo(lumitag::journal::UndoBatch(journal, *last, true, kUndoOrigin), "");
    UpdateUndoButtons();
}

void TfrmMain::ReportUndo(const lumitag::journal::UndoResult& result, const std::string& heading)
{
    char status[256];
    std::snprintf(status, sizeof status, TextOfKey("_undo_done_%d").c_str(), static_cast<int>(RestoredCount(result)));
    ShowStatus(status);
    std::string message = heading;
    if (const std::string lines = NotRestored(result); !lines.empty())
        message += (message.empty() ? "" : "\n\n") + TextOfKey("_undo_not_restored") + lines;
    if (!result.error.empty())
        message += (message.empty() ? "" : "\n\n") + result.error;
    if (!message.empty())
        kivUtil::ShowWarning("%s", message.c_str());
}

void TfrmMain::RollBackCutShortBatch()
{
    const lumitag::journal::Journal journal;
    const auto cutShort = lumitag::journal::InterruptedBatch(journal);
    if (!cutShort)
        return;
    const lumitag::journal::UndoResult result = lumitag::journal::UndoBatch(journal, *cutShort, true, kUndoOrigin);
    const bool whole = NotRestored(result).empty() && result.error.empty();
    ReportUndo(result, TextOfKey(whole ? "_undo_rolled_back" : "_undo_rolled_back_partly"));
}

void TfrmMain::PruneJournalLater()
{
    // A walk over every stored batch, which a long captioning history makes
    // longer than a keystroke may wait. One at a time: a batch that ends
    // while one runs leaves the pruning to the next.
    if (journalPrune_.valid() && journalPrune_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    journalPrune_ = std::async(std::launch::async, [journal = lumitag::journal::Journal()] { journal.Prune(); });
}
