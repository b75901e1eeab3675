// lumitag-cli list as a whole process, cold and warm cache, against the
// floor of what the hardware allows (open each file and read 64 KiB: on 16
// threads cold, on all cores warm), and against exiftool -fast and
// exiv2 -pt reading the same four fields, warm.
//
//   bench_cli_list FOLDER [--files N] [--passes P] [--no-peers]
//
// The folder's JPEGs are copied round robin into a scratch folder until it
// holds N files (default 10000). A cold run first drops every file's pages
// from the cache (posix_fadvise DONTNEED). Each figure is the median of P
// passes (default 3) after one warm-up run; all figures come from one run
// on one machine, with its load average.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../BenchMedian.h"
#include "bench/support/TimedCommand.h"
#include "bench/support/FloorProbe.h"

namespace fs = std::filesystem;

namespace {

struct Tool {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> seconds;
};

size_t LineCount(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0;
    size_t lines = 0;
    for (int c; (c = std::fgetc(file)) != EOF;)
        lines += c == '\n';
    std::fclose(file);
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--files N] [--passes P]\n", argv[0]);
        return 2;
    }
    size_t wanted = 10000;
    int passes = 3;
    bool peers = true;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--no-peers")
            peers = false;
        else if (option == "--files" && i + 1 < argc)
            wanted = static_cast<size_t>(std::atol(argv[++i]));
        else if (option == "--passes" && i + 1 < argc)
            passes = std::max(1, std::atoi(argv[++i]));
    }
    std::vector<fs::path> samples;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (entry.is_regular_file() && (extension == ".jpg" || extension == ".jpeg"))
            samples.push_back(entry.path());
    }
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) {
        std::fprintf(stderr, "no JPEG files in %s\n", argv[1]);
        return 2;
    }

    char pattern[] = "/tmp/lumitag-cli-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = std::string(pattern) + "/";
    std::vector<std::string> files;
    for (size_t i = 0; i < wanted; ++i) {
        const fs::path& sample = samples[i % samples.size()];
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%05zu_", i);
        files.push_back(folder + prefix + sample.filename().string());
        fs::copy_file(sample, files.back());
    }

    std::vector<Tool> tools = {
        {"lumitag-cli list", {LUMITAG_CLI_PATH, "list", "--tsv", folder}, {}},
        {"exiftool -fast",
         {"exiftool", "-fast", "-T", "-ImageDescription", "-UserComment", "-DateTimeOriginal", "-Artist", folder},
         {}},
        {"exiv2 -pt",
         {"exiv2", "-q", "-pt", "-g", "Exif.Image.ImageDescription", "-g", "Exif.Photo.UserComment", "-g",
          "Exif.Photo.DateTimeOriginal", "-g", "Exif.Image.Artist"},
         {}},
    };
    tools[2].argv.insert(tools[2].argv.end(), files.begin(), files.end());

    const std::string listing = folder + "../" + fs::path(pattern).filename().string() + "-list.tsv";
    if (TimedRun(tools[0].argv, listing.c_str()) < 0 || LineCount(listing) != wanted + 1) {
        std::fprintf(stderr, "lumitag-cli did not list the %zu files\n", wanted);
        return 1;
    }
    fs::remove(listing);
    if (!peers)
        tools.resize(1);
    for (auto& tool : tools) {
        if (TimedRun(tool.argv) < 0) {
            std::fprintf(stderr, "%s did not run; is it installed?\n", tool.name.c_str());
            return 1;
        }
    }
    // Cold and warm, the floor measured beside each run of the lister.
    std::vector<double> cold, coldFloor, warm, warmFloor;
    for (int pass = 0; pass < passes; ++pass) {
        benchsupport::DropFromCache(files);
        cold.push_back(TimedRun(tools[0].argv));
        benchsupport::DropFromCache(files);
        coldFloor.push_back(benchsupport::FloorSeconds(files, benchsupport::kColdThreads));
        warm.push_back(TimedRun(tools[0].argv));
        warmFloor.push_back(benchsupport::FloorSeconds(files, benchsupport::AllCores()));
    }
    for (int pass = 0; pass < passes; ++pass)
        for (size_t t = 1; t < tools.size(); ++t)
            tools[t].seconds.push_back(TimedRun(tools[t].argv));
    tools[0].seconds = warm;

    benchsupport::PrintLoad();
    std::printf("%zu photos, %d passes, medians; wall time of the whole process\n", wanted, passes);
    std::printf("%-34s %10s %10s %10s\n", "", "s", "floor s", "x floor");
    std::printf("%-34s %10.3f %10.3f %10.2f   (target <= 1.3)\n", "cold: lumitag-cli list / 16 thr.", Median(cold),
                Median(coldFloor), Median(cold) / Median(coldFloor));
    std::printf("%-34s %10.3f %10.3f %10.2f   (target <= 1.5)\n", "warm: lumitag-cli list / all cores",
                Median(warm), Median(warmFloor), Median(warm) / Median(warmFloor));
    if (tools.size() > 1) {
        std::printf("\nwarm, against peers:\n%-18s %10s %10s %12s %10s\n", "tool", "min s", "median s", "us/photo",
                    "x lumitag");
        const double reference = Median(tools[0].seconds);
        for (const auto& tool : tools) {
            const double median = Median(tool.seconds);
            std::printf("%-18s %10.3f %10.3f %12.1f %10.1f\n", tool.name.c_str(),
                        *std::min_element(tool.seconds.begin(), tool.seconds.end()), median, median / wanted * 1e6,
                        median / reference);
        }
    }
    fs::remove_all(folder);
    return 0;
}
