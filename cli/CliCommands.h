// The commands of lumitag-cli over the window-free libraries: the same
// records, scan, edits and trace as the window.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/CliArguments.h"

class Texif_stl;

namespace lumitag {
struct Titem;
}
namespace lumitag::journal {
class BatchWriter;
}

namespace lumitag::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFileFailed = 1;  // a file failed, EXIF unreadable, names collide
inline constexpr int kExitBadInput = 2;    // bad arguments, a missing file or folder

int RunList(const ListRequest& request, std::ostream& out, std::ostream& err);
int RunShow(const ShowRequest& request, std::ostream& out, std::ostream& err);
int RunSet(const SetRequest& request, std::ostream& out, std::ostream& err);
int RunRename(const RenameRequest& request, std::ostream& out, std::ostream& err);
int RunTrace(const TraceRequest& request, std::ostream& out, std::ostream& err);
int RunUndo(const UndoRequest& request, std::ostream& out, std::ostream& err);
int RunImport(const ImportRequest& request, std::ostream& out, std::ostream& err);
int RunDates(const DatesRequest& request, std::ostream& out, std::ostream& err);

// One file of set (and of import): the edits, then the file date when asked;
// the text of its output line. The batch records what is written.
struct SetResult {
    std::string text;
    bool failed = false;
};
// False when the file behind a record of "?" everywhere is unreadable: a
// second read tells it from a file that holds such texts.
bool EngineCouldRead(const Titem& record, Texif_stl& exif, const std::string& path);

// Whether the options ask for XMP and IPTC captions beside EXIF.
bool OptionWritesOtherPlaces();

SetResult SetOneFile(const PhotoEdits& edits, bool fileDate, Texif_stl& exif, const std::string& path,
                     journal::BatchWriter& batch);

// Parses the arguments (without the program name) and runs the command.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace lumitag::cli
