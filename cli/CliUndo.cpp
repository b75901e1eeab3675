// lumitag-cli undo: the last batch of the journal, what undoing it would do,
// and the undo itself.
#include <ctime>

#include "catalogue/Titem.h"
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"
#include "journal/Undo.h"
#include "util/kivUtil.h"

namespace lumitag::cli {

namespace {

// Prefixes every message this command writes to err, so the user can tell which command spoke.
constexpr const char* kPrefix = "lumitag-cli undo: ";
// Passed to journal::UndoBatch as the origin of the undo, which a later listing shows in its "Made
// by" column.
constexpr const char* kOrigin = "lumitag-cli undo --apply";

// A path below the current folder is shown relative to it.
std::string Shown(const std::string& path)
{
    // Only a plain text-prefix test: a path that does not start with the current folder's text is
    // shown whole.
    const std::string current = RootFolderFromText(".");
    return path.starts_with(current) ? path.substr(current.size()) : path;
}

// Everything after the last '/'; a path with no slash is its own name, and one ending in '/' gives
// an empty name.
std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Local time of the given seconds; when localtime_r fails the buffer stays as initialised, so the
// result is "" rather than stray bytes.
std::string TimeText(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local {};
    char text[32] = "";
    if (localtime_r(&time, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// For example changed 1 with kind Rename gives "1 photo renamed"; any other kind reads "written".
std::string WhatItChanged(const journal::BatchInfo& info)
{
    return std::to_string(info.changed) + (info.changed == 1 ? " photo " : " photos ") +
           (info.kind == journal::BatchKind::Rename ? "renamed" : "written");
}

// An incomplete batch is "running" when the journal says it is in progress, otherwise it was
// interrupted ("cut short").
std::string StateText(const journal::Journal& journal, const journal::BatchInfo& info)
{
    if (info.complete)
        return "done";
    return journal.InProgress(info.id) ? "running" : "cut short";
}

// "FILE: what" for one photo.
std::string LineText(const journal::UndoLine& line, bool apply)
{
    // A line with an old path is a rename to undo; a line without one is a metadata restore.
    const bool rename = !line.oldPath.empty();
    const std::string back = rename ? "renamed back to " + NameOf(line.oldPath) : "metadata restored as before the batch";
    switch (line.status) {
    // Planned is the dry-run wording, for example "would be renamed back to a.jpg".
    case journal::UndoStatus::Planned: return rename ? "would be " + back : "would have its " + back;
    case journal::UndoStatus::Done: return back;
    case journal::UndoStatus::NothingToDo: return "not changed by the batch; nothing to do";
    case journal::UndoStatus::Refused: return "refused: " + line.reason;
    // A dry run can only predict a failure, so the wording depends on apply.
    case journal::UndoStatus::Failed: return std::string(apply ? "failed: " : "would fail: ") + line.reason;
    }
    // Reached only for a status outside the listed cases; such a line gets empty text.
    return {};
}

int ListBatches(const journal::Journal& journal, OutputFormat format, std::ostream& out)
{
    Rows rows;
    rows.columns = {{"Batch", "batch"}, {"Time", "time"},  {"Made by", "origin"}, {"Changed", "changed"},
                    {"State", "state"}, {"Undoes", "undoes"}};
    const auto ids = journal.BatchIds();
    // BatchIds is walked back to front, so its last id is the first row.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        const auto info = journal.Info(*it);
        // Ids the journal has no info for are skipped, not reported.
        if (!info)
            continue;
        // An undoes of 0 means the batch undoes none: a null cell, empty in the table and TSV,
        // null in JSON.
        const Cell undoes = info->undoes ? Cell(std::to_string(info->undoes)) : Cell(nullptr);
        rows.cells.push_back({std::to_string(info->id), TimeText(info->time), info->origin, WhatItChanged(*info),
                              StateText(journal, *info), undoes});
    }
    WriteRows(out, rows, format);
    return kExitDone;
}

}  // namespace

int RunUndo(const UndoRequest& request, std::ostream& out, std::ostream& err)
{
    const journal::Journal journal;
    // Listing only reads the journal; nothing is undone.
    if (request.list)
        return ListBatches(journal, request.format, out);
    const auto last = journal.LastBatch();
    if (!last) {
        out << "Nothing to undo.\n";
        return kExitDone;
    }
    // With apply false the result is a plan: its lines are Planned or predicted failures.
    const journal::UndoResult result = journal::UndoBatch(journal, *last, request.apply, kOrigin);
    // An error with no photo lines leaves nothing to report per photo, so it fails at once; an
    // error alongside lines is printed after them.
    if (!result.error.empty() && result.lines.empty()) {
        err << kPrefix << result.error << '\n';
        return kExitFileFailed;
    }
    const auto& info = result.batch;
    out << "Batch " << info.id << ", " << TimeText(info.time) << ", " << info.origin << ": "
        << WhatItChanged(info) << (info.complete ? "." : "; it was cut short and is rolled back.") << '\n';
    for (const auto& line : result.lines)
        out << Shown(line.photo) << ": " << LineText(line, request.apply) << '\n';
    if (!result.error.empty())
        err << kPrefix << result.error << '\n';
    if (!request.apply)
        out << "'lumitag-cli undo --apply' does it.\n";
    // Any line not done, including a dry run that did nothing, gives kExitFileFailed according to
    // AllDone.
    return result.AllDone() ? kExitDone : kExitFileFailed;
}

}  // namespace lumitag::cli
