// The state of the window's scans while they run on their own threads.
#pragma once

#include <QElapsedTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/window/Frmmainmodule.h"
#include "catalogue/BackgroundScan.h"
#include "rename/RenameBatch.h"

// The file list's load: the scan and the records waiting to become rows.
struct TfrmMain::ListLoad {
    explicit ListLoad(lumitag::ScanRequest request) : scan(std::move(request)) { started.start(); }

    lumitag::BackgroundScan scan;
    // Folders read, in list order, whose records are not all rows yet; the
    // first one from its record at nextRow. Kept as the scan hands them
    // over: moving a folder of 100,000 records at once would stall input.
    std::deque<lumitag::FolderRecords> waiting;
    std::size_t nextRow = 0;
    std::vector<std::function<void()>> then;    // run once the rows are in
    QElapsedTimer started;
};

// The rename tab's preview: the rows, their collision marks and the check's
// answer are made on the task's thread.
struct TfrmMain::RenamePreview {
    explicit RenamePreview(lumitag::RenameSettings settingsIn)
        : settings(std::move(settingsIn)),
          task([this](lumitag::ScanControl& control) {
              if (!lumitag::RenameTree(settings, control, nullptr, rows))
                  return false;
              noCollision = lumitag::MarkDuplicates(rows, settings.rootFolder);
              return true;
          })
    {
        started.start();
    }

    lumitag::RenameSettings settings;
    std::vector<lumitag::RenameRow> rows;  // the task's until it has ended
    bool noCollision = false;
    std::size_t shown = 0;                 // rows already in the list (from the first)
    QElapsedTimer started;
    lumitag::BackgroundTask task;          // last: its thread uses the members above
};
