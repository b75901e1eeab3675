// Reads and rewrites every JPEG of a folder with the engine and with exiv2,
// warm cache, and prints the mean time per file of each and their ratios.
//
//   exif_bench FOLDER [--files N] [--passes P]
//
// The folder's JPEGs are copied round robin into a scratch folder until it
// holds N files (default 800); each pass reads all of them, then rewrites
// every copy with new values for the four fields, each phase (open and read
// 64 KiB, engine read, exiv2 read, engine rewrite, exiv2 rewrite) over all
// files in turn; "+captions" is the engine read followed by the XMP and IPTC
// captions as the photo record reads them. The engine writes without
// fsync (flush_to_disk = false), as exiv2 does.
#include "exif/Exif_stl.h"
#include "metadata/CaptionPlaces.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

struct copy_file {
    std::string sample;  // name of the original
    std::string engine_path;
    std::string exiv2_path;
};

struct timings {
    double engine_read = 0, captions_read = 0, exiv2_read = 0, engine_write = 0, exiv2_write = 0, open_read_64k = 0;
    int count = 0;
};

// Measures one call of work in microseconds on steady_clock, which never jumps when the wall clock
// is set.
template <typename F>
double time_us(F&& work)
{
    const auto start = clock_type::now();
    work();
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

// Every read adds the lengths of what it got, so the compiler cannot drop the reads as unused;
// main's exit code depends on it.
std::size_t sink = 0;  // keeps the results alive

// Reads the same four fields that exiv2_read looks up, so the two read columns compare like for
// like.
void engine_read(const std::string& path)
{
    Texif_stl doc;
    if (doc.read_jpeg(path)) {
        int y, mo, d, h, mi, s;
        doc.get_date_time_original(y, mo, d, h, mi, s);
        sink += doc.get_image_description().size() + doc.get_user_comment().size() + doc.get_artist().size() +
                static_cast<std::size_t>(y);
    }
}

void captions_read(const std::string& path)
{
    Texif_stl doc;
    if (doc.read_jpeg(path)) {
        // A missing XMP description or IPTC caption counts as length zero through value_or.
        const auto captions = lumitag::metadata::ReadOtherCaptions(doc);
        sink += captions.xmpDescription.value_or("").size() + captions.iptcCaption.value_or("").size();
    }
    sink += doc.get_image_description().size() + doc.get_artist().size();
}

// Gives an empty string when the key is absent, so a missing tag adds zero, as in the engine's
// read.
std::string exiv2_value(const Exiv2::ExifData& data, const char* key)
{
    auto found = data.findKey(Exiv2::ExifKey(key));
    return found == data.end() ? std::string() : found->toString();
}

void exiv2_read(const std::string& path)
{
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        sink += exiv2_value(data, "Exif.Image.ImageDescription").size() +
                exiv2_value(data, "Exif.Photo.UserComment").size() + exiv2_value(data, "Exif.Image.Artist").size() +
                exiv2_value(data, "Exif.Photo.DateTimeOriginal").size();
    } catch (const Exiv2::AnyError&) {
        // A file exiv2 cannot open still adds one to sink, and its time still counts in the exiv2
        // column.
        ++sink;
    }
}

// Returns false when the read or the write fails; main counts these as engine failures but keeps
// their time.
bool engine_rewrite(const std::string& path, int pass)
{
    Texif_stl doc;
    doc.flush_to_disk = false;
    if (!doc.read_jpeg(path))
        return false;
    const std::string tag = std::to_string(pass);
    doc.set_image_description("Description " + tag);
    doc.set_user_comment("Comment " + tag);
    doc.set_artist("Artist " + tag);
    // pass % 60 keeps the seconds within 0..59; pass 61 writes 03:04:01.
    doc.set_date_time_original(2020, 1, 2, 3, 4, pass % 60);
    doc.set_date_time(2020, 1, 2, 3, 4, pass % 60);
    doc.set_date_time_digitized(2020, 1, 2, 3, 4, pass % 60);
    return doc.write_jpeg(path);
}

bool exiv2_rewrite(const std::string& path, int pass)
{
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        Exiv2::ExifData& data = image->exifData();
        const std::string tag = std::to_string(pass);
        char date[32];
        // exiv2 takes dates as EXIF text, so pass 7 gives "2020:01:02 03:04:07", the same instant
        // the engine writes.
        std::snprintf(date, sizeof date, "2020:01:02 03:04:%02d", pass % 60);
        data["Exif.Image.ImageDescription"] = "Description " + tag;
        // The "charset=Ascii" prefix is exiv2's way of setting UserComment's character code; the
        // stored comment is "Comment N".
        data["Exif.Photo.UserComment"] = "charset=Ascii Comment " + tag;
        data["Exif.Image.Artist"] = "Artist " + tag;
        data["Exif.Photo.DateTimeOriginal"] = std::string(date);
        data["Exif.Image.DateTime"] = std::string(date);
        data["Exif.Photo.DateTimeDigitized"] = std::string(date);
        // Writes the changed metadata back into the exiv2 copy of the file.
        image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

// Baseline with no parsing at all: the cost of opening a file and reading its first 64 KiB,
// against which both libraries' reads can be judged.
void open_and_read_64k(const std::string& path)
{
    static char buffer[64 * 1024];
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        // read returns -1 on error; clamping to 0 keeps the cast to size_t from wrapping.
        sink += static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fd, buffer, sizeof buffer)));
        ::close(fd);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--files N] [--passes P]\n", argv[0]);
        return 2;
    }
    int wanted = 800;
    int passes = 3;
    // Options are read as flag and value pairs from argv[2]; an unknown flag is skipped together
    // with its value, and a last flag with no value is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--files")
            wanted = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--passes")
            passes = std::atoi(argv[i + 1]);
    }
    // Mutes exiv2's log so its warnings neither mix with the table nor add to the timings.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);

    std::vector<fs::path> samples;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        std::string ext = entry.path().extension().string();
        // Lowercases the extension so ".JPG" and ".Jpeg" files count too.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg"))
            samples.push_back(entry.path());
    }
    // Sorting fixes the round robin order, so the same folder gives the same copies and names on
    // every run.
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) {
        std::fprintf(stderr, "no JPEG file in %s\n", argv[1]);
        return 1;
    }

    // mkdtemp replaces the XXXXXX in place, which is why the pattern lives in a writable string.
    std::string scratch_pattern = (fs::temp_directory_path() / "lumitag-bench-XXXXXX").string();
    if (!::mkdtemp(scratch_pattern.data()))
        return 1;
    const fs::path scratch = scratch_pattern;
    fs::create_directory(scratch / "engine");
    fs::create_directory(scratch / "exiv2");
    std::vector<copy_file> files;
    for (int i = 0; i < wanted; ++i) {
        // Round robin over the samples: with 3 samples, copy 4 uses sample 4 % 3 = 1.
        const fs::path& sample = samples[static_cast<std::size_t>(i) % samples.size()];
        // The index prefix keeps names distinct when one sample is copied many times.
        const std::string name = std::to_string(i) + "-" + sample.filename().string();
        copy_file file{sample.filename().string(), (scratch / "engine" / name).string(),
                       (scratch / "exiv2" / name).string()};
        for (const std::string& target : {file.engine_path, file.exiv2_path}) {
            fs::copy_file(sample, target);
            // Adds owner write, since a read-only original would make every rewrite of its copy
            // fail.
            fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
        }
        files.push_back(file);
    }

    // Warm the cache, then time.
    for (const copy_file& file : files) {
        // Reads each copy once untimed, so the timed passes start with a filled page cache.
        engine_read(file.engine_path);
        exiv2_read(file.exiv2_path);
    }
    std::map<std::string, timings> by_sample;
    timings total;
    int engine_failures = 0, exiv2_failures = 0;
    // Each phase runs over all files in turn, so that one library's work
    // does not evict the other's code and data between two timings.
    auto phase = [&](double timings::*field, auto&& work) {
        for (const copy_file& file : files) {
            const double us = time_us([&] { work(file); });
            // Rows are keyed by the original's file name, so all copies of one sample add up to
            // one row.
            by_sample[file.sample].*field += us;
            total.*field += us;
        }
    };
    for (int pass = 0; pass < passes; ++pass) {
        phase(&timings::open_read_64k, [](const copy_file& f) { open_and_read_64k(f.engine_path); });
        phase(&timings::engine_read, [](const copy_file& f) { engine_read(f.engine_path); });
        phase(&timings::captions_read, [](const copy_file& f) { captions_read(f.engine_path); });
        phase(&timings::exiv2_read, [](const copy_file& f) { exiv2_read(f.exiv2_path); });
        phase(&timings::engine_write,
              [&](const copy_file& f) { engine_failures += !engine_rewrite(f.engine_path, pass); });
        phase(&timings::exiv2_write,
              [&](const copy_file& f) { exiv2_failures += !exiv2_rewrite(f.exiv2_path, pass); });
        // Each pass adds one to count per file, so a column's mean is its sum over files times
        // passes.
        for (const copy_file& file : files)
            ++by_sample[file.sample].count;
        total.count += static_cast<int>(files.size());
    }

    std::printf("%d files (%zu samples), %d passes; mean microseconds per file\n", wanted, samples.size(), passes);
    std::printf("%-36s %9s %9s %9s %9s %6s %9s %9s %6s\n", "file", "open+64k", "read", "+captions", "exiv2", "ratio",
                "rewrite", "exiv2", "ratio");
    auto row = [](const std::string& name, const timings& t) {
        // The ratio columns divide the sums directly; since both sums share the same count, this
        // equals the ratio of the means.
        const double n = t.count;
        std::printf("%-36s %9.1f %9.1f %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f\n", name.c_str(), t.open_read_64k / n,
                    t.engine_read / n, t.captions_read / n, t.exiv2_read / n, t.exiv2_read / t.engine_read, t.engine_write / n,
                    t.exiv2_write / n, t.exiv2_write / t.engine_write);
    };
    for (const auto& [name, t] : by_sample)
        row(name, t);
    row("ALL FILES", total);
    std::printf("rewrite failures: engine %d, exiv2 %d (ratio = exiv2 time / engine time)\n", engine_failures,
                exiv2_failures);

    std::error_code ec;
    fs::remove_all(scratch, ec);
    // Exits with 1 when nothing was read at all, which also keeps sink in use.
    return sink == 0 ? 1 : 0;
}
