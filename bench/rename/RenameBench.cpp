// The rename tab's preview of one folder of 10,000 photos (budget: 1 s warm):
// the whole handler (scan, names, collision check and rows), and beside it
// the library's walk and the collision check alone.
//
// The photos are made once in a scratch folder under the temporary folder
// (or LUMITAG_BENCH_DIR) from one small JPEG whose EXIF date is patched per
// copy, and removed at the end.
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window/Frmmainmodule.h"
#include "bench/support/DatedPhotos.h"
#include "exif/Exif_stl.h"
#include "rename/RenameBatch.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPhotos = 10'000;
constexpr const char* kPattern = "%Y-%M2-%D2.%ND2.%I";

// kPhotos copies, three photos an hour (so "%ND2" numbers within each day).
class PhotoFolder {
public:
    PhotoFolder()
    {
        const char* base = std::getenv("LUMITAG_BENCH_DIR");
        path_ = (fs::path(base ? base : fs::temp_directory_path().string()) / "lumitag-rename-bench").string() + "/";
        fs::remove_all(path_);
        fs::create_directories(path_);
        benchsupport::WriteDatedCopies(path_, kPhotos, [](int i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
            return std::string(name);
        });
    }
    ~PhotoFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const PhotoFolder& Folder()
{
    static PhotoFolder folder;
    return folder;
}

TfrmMain& Window()
{
    static TfrmMain* window = [] {
        auto* w = new TfrmMain({QString::fromStdString(Folder().path())});
        w->SkipFirstLoad();  // the first tab's list is not what is measured
        w->tabMain->setCurrentWidget(w->tabRename);
        w->cbFormat->setEditText(kPattern);
        return w;
    }();
    return *window;
}

// The preview from the click until its last row is in: a long one goes on
// while the event loop runs.
void Preview(TfrmMain& window)
{
    window.btPreviewClick(window.tbPreview);
    while (window.IsRenamePreviewing())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void PreviewHandler(benchmark::State& state)
{
    TfrmMain& window = Window();
    Preview(window);  // warms the file cache
    for (auto _ : state)
        Preview(window);
    if (window.lvRename->topLevelItemCount() != kPhotos || !window.btApply->isEnabled())
        state.SkipWithError("the preview did not list every photo without collision");
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

lumitag::RenameSettings Settings()
{
    lumitag::RenameSettings settings;
    settings.pattern = kPattern;
    settings.rootFolder = Folder().path();
    return settings;
}

void WalkOnly(benchmark::State& state)
{
    Texif_stl exif;
    const auto settings = Settings();
    for (auto _ : state)
        benchmark::DoNotOptimize(lumitag::RenameTree(settings, exif));
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

void CollisionCheckOnly(benchmark::State& state)
{
    Texif_stl exif;
    const auto settings = Settings();
    auto rows = lumitag::RenameTree(settings, exif);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumitag::MarkDuplicates(rows, settings.rootFolder));
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

BENCHMARK(PreviewHandler)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(WalkOnly)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(CollisionCheckOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The window's options are read from, and never written to, a scratch home.
    char home[] = "/tmp/lumitag-rename-bench-home-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", home, 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(home);
    return 0;
}
