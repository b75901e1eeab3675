// lumitag-cli shift --by +1:00 --apply against exiftool '-AllDates+=1:00',
// as whole processes, each on its own copy of the same photos, in one run.
//
//   bench_cli_shift FOLDER [--files N]
//
// The folder's dated JPEGs (corrupted.jpg left out) are copied round robin
// into two scratch folders until each holds N files (default 10000). The
// shift writes through the undo journal (a scratch one) and flushes every
// photo to disk, as the program always does; exiftool replaces each file
// without flushing. Both start warm: the copies were just written.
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

#include "bench/support/TimedCommand.h"

namespace fs = std::filesystem;

namespace {

std::string FirstLine(const std::vector<std::string>& argv)
{
    std::string command;
    for (const auto& a : argv)
        command += "'" + a + "' ";
    FILE* pipe = popen(command.c_str(), "r");
    char line[256] = "";
    if (pipe) {
        if (!std::fgets(line, sizeof line, pipe))
            line[0] = 0;
        pclose(pipe);
    }
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--files N]\n", argv[0]);
        return 2;
    }
    const std::string samples = argv[1];
    std::size_t files = 10000;
    for (int i = 2; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--files")
            files = std::strtoul(argv[i + 1], nullptr, 10);

    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(samples))
        if (entry.path().extension() == ".jpg" && entry.path().filename() != "corrupted.jpg")
            sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) {
        std::fprintf(stderr, "no JPEG files in %s\n", samples.c_str());
        return 2;
    }
    char pattern[] = "/tmp/bench_shift_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    const fs::path ours = root / "lumitag";
    const fs::path theirs = root / "exiftool";
    const fs::path journal = root / "state";
    fs::create_directories(ours);
    fs::create_directories(theirs);
    for (std::size_t i = 0; i < files; ++i) {
        const fs::path& source = sources[i % sources.size()];
        char name[64];
        std::snprintf(name, sizeof name, "%05zu_", i);
        fs::copy_file(source, ours / (name + source.filename().string()));
        fs::copy_file(source, theirs / (name + source.filename().string()));
    }
    setenv("XDG_STATE_HOME", journal.c_str(), 1);
    sync();

    const double lumitag = TimedRun({LUMITAG_CLI_PATH, "shift", "--by", "+1:00", "--apply", ours.string()});
    const double exiftool =
        TimedRun({"exiftool", "-q", "-q", "-m", "-overwrite_original", "-AllDates+=1:00", theirs.string()});
    // The same dates on both sides, checked on the first photos.
    bool same = true;
    for (std::size_t i = 0; i < std::min<std::size_t>(files, sources.size()); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%05zu_", i);
        const std::string file = name + sources[i].filename().string();
        const auto read = [&](const fs::path& folder) {
            return FirstLine({"exiftool", "-s3", "-d", "%Y%m%d%H%M%S", "-EXIF:DateTimeOriginal", "-EXIF:ModifyDate",
                              (folder / file).string()});
        };
        same &= read(ours) == read(theirs);
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("shift by one hour, %zu photos (%zu samples round robin), load average %.2f\n", files,
                sources.size(), load[0]);
    std::printf("  lumitag-cli shift --apply     %8.3f s  %7.1f us/photo\n", lumitag, lumitag * 1e6 / files);
    std::printf("  exiftool -AllDates+=1:00      %8.3f s  %7.1f us/photo\n", exiftool, exiftool * 1e6 / files);
    if (lumitag > 0 && exiftool > 0)
        std::printf("  exiftool / lumitag-cli        %8.1fx   (target >= 20x)\n", exiftool / lumitag);
    std::printf("  same EXIF dates on the first photos: %s\n", same ? "yes" : "NO");
    fs::remove_all(root);
    return lumitag > 0 && same ? 0 : 1;
}
