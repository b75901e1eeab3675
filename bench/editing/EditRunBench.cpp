// How long one Enter press of the edit band takes on camera-sized photos:
// the validation reads the photo, writes it (flushed to disk), rebuilds its
// row, selects the next photo, decodes its preview and proposes its fields.
// That is the wait between two photos of a captioning run. Between presses
// the event loop runs for a pause (300 ms unless told), as when a typist
// reads the next photo, and the next photo's picture may be decoded ahead;
// the time from a press until that picture is on screen is given beside.
//
//   bench_edit_run [--photos N] [--no-preview] [--pause MS] [--folder DIR] [--journal BATCHES] [photo.jpg]
//   bench_edit_run --selection [--photos N] [--folder DIR] [photo.jpg]
//
// --selection selects every photo (Ctrl+A), presses Enter, types one
// description and presses Enter: the photos are written together, each
// flushed as a single write is, as one undo batch. It prints photos per
// second and the longest wait of the event loop (how long a key or a click
// waits) while they are written.
//
// --journal first fills the undo journal with that many one-photo batches.
//
// Without a photo it makes a 6000 x 4000 one (about 8 MB). The copies go to
// a fresh folder in DIR (default: the temporary folder), removed at the end.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/window/Frmmainmodule.h"
#include "exif/Exif_stl.h"
#include "journal/Journal.h"
#include "options/LumitagOptions.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    int photos = 20;
    bool preview = true;
    int pauseMs = 300;
    std::string folder = fs::temp_directory_path().string();
    std::string photo;
    int journalBatches = 0;
    bool selection = false;
};

bool ParseArguments(int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--photos" && i + 1 < argc)
            settings.photos = std::max(2, std::atoi(argv[++i]));
        else if (argument == "--pause" && i + 1 < argc)
            settings.pauseMs = std::max(0, std::atoi(argv[++i]));
        else if (argument == "--selection")
            settings.selection = true;
        else if (argument == "--no-preview")
            settings.preview = false;
        else if (argument == "--folder" && i + 1 < argc)
            settings.folder = argv[++i];
        else if (argument == "--journal" && i + 1 < argc)
            settings.journalBatches = std::max(0, std::atoi(argv[++i]));
        else if (!argument.empty() && argument[0] != '-')
            settings.photo = argument;
        else
            return false;
    }
    return true;
}

// Fills the undo journal with one-photo caption batches, as a long
// captioning history leaves it; unpruned, as the limits allow 10,000.
bool FillJournal(const std::string& photo, int batches)
{
    Texif_stl exif;
    if (!exif.read_jpeg(photo))
        return false;
    const lumitag::journal::Journal journal;
    for (int i = 0; i < batches; ++i) {
        lumitag::journal::BatchWriter batch(journal, lumitag::journal::BatchKind::Caption, "bench");
        if (!batch.RecordCaption(photo, static_cast<std::size_t>(exif.sos_position)))
            return false;
        batch.MarkWritten(photo);
        if (!batch.Finish(lumitag::journal::BatchWriter::Pruning::Later))
            return false;
    }
    return true;
}

// Smooth light with grain on top, which compresses about as a camera photo.
bool MakeCameraSizedPhoto(const std::string& path)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    std::mt19937 random(20040714);
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int light = 60 + (x * 120 / image.width()) + (y * 60 / image.height());
            line[x] = qRgb(std::clamp(light + grain(random), 0, 255), std::clamp(light - 20 + grain(random), 0, 255),
                           std::clamp(200 - light / 2 + grain(random), 0, 255));
        }
    }
    return image.save(QString::fromStdString(path), "JPEG", 90);
}

bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void PressEnter(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
    QCoreApplication::processEvents();
}

class InputProbe : public QObject {
public:
    void Start()
    {
        running_ = true;
        Post();
    }
    void Stop() { running_ = false; }
    double LongestWaitMs() const { return longest_; }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(Clock::now() - posted_).count());
        if (running_)
            Post();
        return true;
    }

private:
    void Post()
    {
        posted_ = Clock::now();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    bool running_ = false;
    double longest_ = 0;
    Clock::time_point posted_;
};

// The selection scenario: every photo captioned at once.
int CaptionSelection(TfrmMain& window, int photos)
{
    if (!WaitFor([&] { return !window.IsListLoading(); })) {
        std::fprintf(stderr, "the list never loaded\n");
        return 1;
    }
    window.lvFiles->setFocus();
    window.lvFiles->selectAll();
    PressEnter(window.lvFiles);
    if (!window.EditMode() || window.lvFiles->selectedItems().size() != photos) {
        std::fprintf(stderr, "the selection edit did not start\n");
        return 1;
    }
    window.txDescription->setFocus();
    window.txDescription->setText("Captioned together");
    window.txDescription->setModified(true);
    // An event kept in the queue: each time the loop hands it over, the
    // time it waited is noted and it is posted again. The longest wait is
    // how long a key or a click waits for the loop.
    InputProbe probe;
    const auto start = Clock::now();
    probe.Start();
    PressEnter(window.txDescription);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    probe.Stop();
    const double longestGap = probe.LongestWaitMs();
    if (window.EditMode() || !window.windowTitle().startsWith(QString::number(photos) + " photo")) {
        std::fprintf(stderr, "%s\n", window.windowTitle().toLocal8Bit().constData());
        return 1;
    }
    std::printf("%d selected photos captioned in %.2f s: %.0f photos/s (target >= 100)\n", photos, seconds,
                photos / seconds);
    std::printf("longest wait for input during the writing: %.1f ms (target <= 50)\n", longestGap);
    return 0;
}

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!ParseArguments(argc, argv, settings)) {
        std::fprintf(stderr, "usage: %s [--photos N] [--no-preview] [--pause MS] [--folder DIR] [--journal BATCHES] [photo.jpg]\n"
                             "       %s --selection [--photos N] [--folder DIR] [photo.jpg]\n", argv[0], argv[0]);
        return 2;
    }
    std::string scratchPattern = (fs::path(settings.folder) / "lumitag-edit-bench-XXXXXX").string();
    if (!mkdtemp(scratchPattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = scratchPattern;
    const fs::path home = scratch / "home";
    const fs::path photos = scratch / "photos";
    fs::create_directories(home);
    fs::create_directories(photos);
    // The option file of the run stays in the scratch folder.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    int status = 0;
    {
        std::string source = settings.photo;
        if (source.empty()) {
            source = (scratch / "source.jpg").string();
            if (!MakeCameraSizedPhoto(source)) {
                std::fprintf(stderr, "cannot make the photo\n");
                fs::remove_all(scratch);
                return 1;
            }
        }
        for (int i = 0; i < settings.photos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i + 1);
            fs::copy_file(source, photos / name);
        }
        if (settings.journalBatches > 0 && !FillJournal((photos / "IMG_0001.jpg").string(), settings.journalBatches)) {
            std::fprintf(stderr, "cannot fill the journal\n");
            fs::remove_all(scratch);
            return 1;
        }
        TfrmMain window({QString::fromStdString(photos.string() + "/")});
        window.show();
        if (!WaitFor([&] { return !window.FirstPaintPending(); })) {
            std::fprintf(stderr, "the window was never painted\n");
            fs::remove_all(scratch);
            return 1;
        }
        window.chkPreview->setChecked(settings.preview && !settings.selection);
        window.chkPreviewClick();
        if (settings.selection) {
            const auto bytes = fs::file_size(photos / "IMG_0001.jpg");
            std::printf("%d photos of %.1f MB in %s\n", settings.photos, bytes / 1e6, photos.c_str());
            status = CaptionSelection(window, settings.photos);
            window.close();
            fs::remove_all(scratch);
            return status;
        }
        LumitagOptions().default_description_option = 1;
        LumitagOptions().default_artist = "Bench";

        PressEnter(window.lvFiles);
        std::vector<double> presses, pictures;
        const auto pause = [&] {
            QElapsedTimer paused;
            paused.start();
            while (paused.elapsed() < settings.pauseMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        };
        pause();
        while (window.EditMode()) {
            const auto start = Clock::now();
            PressEnter(QApplication::focusWidget() ? QApplication::focusWidget() : window.txDescription);
            presses.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (settings.preview && WaitFor([&] { return !window.IsPreviewPending(); }))
                pictures.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            pause();
            if (window.windowTitle().startsWith("Failed") || window.windowTitle().startsWith("Error")) {
                std::fprintf(stderr, "%s\n", window.windowTitle().toLocal8Bit().constData());
                status = 1;
                break;
            }
        }
        const auto bytes = fs::file_size(photos / "IMG_0001.jpg");
        std::printf("%zu Enter presses on %.1f MB photos, preview %s, in %s\n", presses.size(), bytes / 1e6,
                    settings.preview ? "on" : "off", photos.c_str());
        std::printf("pause between presses %d ms\n", settings.pauseMs);
        if (!presses.empty())
            std::printf("per press: median %.1f ms, 90th percentile %.1f ms, max %.1f ms (target: median <= 16, "
                        "p90 <= 25)\n",
                        Percentile(presses, 0.5), Percentile(presses, 0.9), Percentile(presses, 1.0));
        if (!pictures.empty())
            std::printf("press to the next picture on screen: median %.1f ms, 90th percentile %.1f ms, max %.1f ms "
                        "(target <= 16)\n",
                        Percentile(pictures, 0.5), Percentile(pictures, 0.9), Percentile(pictures, 1.0));
        window.close();
    }
    fs::remove_all(scratch);
    return status;
}
