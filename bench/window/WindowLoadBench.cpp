// Loading a folder of photos into the real window, cold and warm cache,
// against the floor of the hardware (open each file and read 64 KiB: on 16
// threads cold, on all cores warm); sorting the rows by date; and, on a
// folder of many small photos, how long the window leaves input waiting
// while it loads them and how long the rename preview of them takes.
//
//   bench_window_load [--samples DIR] [--counts 10000] [--runs 3] [--large 100000]
//
// The load is timed from the handler's call to the last row, with the event
// loop running, as a user sees it. The waits for input are the gaps between
// the ticks of a 5 ms timer during the load. --large 0 skips the large folder.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../BenchMedian.h"
#include "app/window/Frmmainmodule.h"
#include "bench/support/DatedPhotos.h"
#include "bench/support/FloorProbe.h"
#include "exif/Exif_stl.h"
#include "options/LumitagOptions.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> Samples(const std::string& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".jpg" && entry.path().filename() != "corrupted.jpg")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Scratch(const std::string& name)
{
    const fs::path folder = fs::temp_directory_path() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string() + "/";
}

std::string PhotoName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
    return name;
}

// Copies the samples round-robin into a fresh folder until it holds `count` photos.
std::vector<std::string> MakeFolder(const std::string& folder, const std::vector<fs::path>& samples, int count)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder + PhotoName(i));
        fs::copy_file(samples[static_cast<size_t>(i) % samples.size()], files.back());
    }
    return files;
}

struct Timed {
    double seconds = 0;
    double longestGapMs = 0;  // the longest wait of a 5 ms timer's tick
};

// Runs `start`, then the event loop until `running` says no more.
Timed RunWithEventLoop(const std::function<void()>& start, const std::function<bool()>& running)
{
    QElapsedTimer clock;
    qint64 lastTick = 0;
    Timed timed;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        timed.longestGapMs = std::max(timed.longestGapMs, (now - lastTick) / 1e6);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    start();
    while (running())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    timed.seconds = clock.nsecsElapsed() / 1e9;
    timed.longestGapMs = std::max(timed.longestGapMs, (clock.nsecsElapsed() - lastTick) / 1e6);
    return timed;
}

Timed Load(TfrmMain& window)
{
    return RunWithEventLoop([&] { window.LoadFileList(); }, [&] { return window.IsListLoading(); });
}

void LoadAgainstFloor(TfrmMain& window, const std::vector<std::string>& files, int runs)
{
    std::vector<double> cold, coldFloor, warm, warmFloor, sorts, gaps;
    for (int run = 0; run < runs; ++run) {
        benchsupport::DropFromCache(files);
        cold.push_back(Load(window).seconds);
        benchsupport::DropFromCache(files);
        coldFloor.push_back(benchsupport::FloorSeconds(files, benchsupport::kColdThreads));
        const Timed loaded = Load(window);
        warm.push_back(loaded.seconds);
        gaps.push_back(loaded.longestGapMs);
        warmFloor.push_back(benchsupport::FloorSeconds(files, benchsupport::AllCores()));
        if (window.lvFiles->topLevelItemCount() != static_cast<int>(files.size()))
            std::fprintf(stderr, "the window listed %d photos of %zu\n", window.lvFiles->topLevelItemCount(),
                         files.size());
        QElapsedTimer sort;
        sort.start();
        window.lvFilesColumnClick(3);
        sorts.push_back(sort.nsecsElapsed() / 1e9);
        window.lvFilesColumnClick(0);
    }
    const double n = static_cast<double>(files.size());
    std::printf("%zu photos, median of %d runs\n", files.size(), runs);
    std::printf("  cold: load %8.1f ms, floor on 16 threads %8.1f ms: %5.2f x floor (target <= 1.3)\n",
                Median(cold) * 1e3, Median(coldFloor) * 1e3, Median(cold) / Median(coldFloor));
    std::printf("  warm: load %8.1f ms, floor on all cores  %8.1f ms: %5.2f x floor (target <= 1.5); %.1f us/photo\n",
                Median(warm) * 1e3, Median(warmFloor) * 1e3, Median(warm) / Median(warmFloor), Median(warm) / n * 1e6);
    std::printf("  warm: longest wait for input during the load %.1f ms; date sort %.1f ms\n", Median(gaps),
                Median(sorts) * 1e3);
}

void LargeFolder(int count)
{
    const std::string folder = Scratch("lumitag-bench-window-large");
    std::printf("making %d small photos...\n", count);
    std::fflush(stdout);
    const auto files = benchsupport::WriteDatedCopies(folder, count, PhotoName);
    TfrmMain window({QString::fromStdString(folder)});
    window.SkipFirstLoad();
    window.show();
    Load(window);  // warms the cache
    const Timed load = Load(window);
    std::printf("%d small photos, warm: load %.0f ms; longest wait for input during it %.1f ms (target <= 50)\n",
                window.lvFiles->topLevelItemCount(), load.seconds * 1e3, load.longestGapMs);

    QElapsedTimer opening;
    opening.start();
    window.tabMain->setCurrentWidget(window.tabRename);  // shows the first new name
    std::printf("%d small photos, warm: opening the rename tab %lld ms\n", window.lvFiles->topLevelItemCount(),
                static_cast<long long>(opening.elapsed()));
    window.cbFormat->setEditText("%Y-%M2-%D2.%ND2.%I");
    std::vector<double> previews;
    double longestGap = 0;
    for (int run = 0; run < 3; ++run) {
        const Timed preview = RunWithEventLoop([&] { window.btPreviewClick(window.tbPreview); },
                                               [&] { return window.IsRenamePreviewing(); });
        previews.push_back(preview.seconds);
        longestGap = std::max(longestGap, preview.longestGapMs);
    }
    std::printf("%d small photos, warm: rename preview %.0f ms (target <= 1000); longest wait for input %.1f ms\n",
                window.lvRename->topLevelItemCount(), Median(previews) * 1e3, longestGap);
    window.close();
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string samples = "../shared/samples/cameras";
    std::vector<int> counts = {10000};
    int runs = 3;
    int large = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--samples")
            samples = argv[i + 1];
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--large")
            large = std::atoi(argv[i + 1]);
        else if (option == "--counts") {
            counts.clear();
            for (const char* p = argv[i + 1]; *p;) {
                counts.push_back(std::atoi(p));
                while (*p && *p != ',')
                    ++p;
                if (*p == ',')
                    ++p;
            }
        }
    }
    // Scratch options: the benchmark never touches the user's INI file.
    const fs::path home = fs::temp_directory_path() / "lumitag-bench-home";
    fs::create_directories(home / "config");
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    const auto sampleFiles = Samples(samples);
    if (sampleFiles.empty()) {
        std::fprintf(stderr, "no sample photos in %s\n", samples.c_str());
        return 2;
    }
    benchsupport::PrintLoad();
    for (const int count : counts) {
        const std::string folder = Scratch("lumitag-bench-window-" + std::to_string(count));
        const auto files = MakeFolder(folder, sampleFiles, count);
        TfrmMain window({QString::fromStdString(folder)});
        window.SkipFirstLoad();
        window.show();
        Load(window);  // warm-up
        LoadAgainstFloor(window, files, runs);
        window.close();
        fs::remove_all(folder);
    }
    if (large > 0)
        LargeFolder(large);
    benchsupport::PrintLoad();
    return 0;
}
