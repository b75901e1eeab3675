/*
 * Runs each command of lumitag-cli. RunCommandLine parses the arguments, then hands the request to
 * the matching Run function through std::visit; each one writes results to out and messages to
 * err, and returns an exit status. Commands check their folder or files first and return
 * kExitBadInput before any photo is read. Photo records and rename rows become Rows, which
 * WriteRows prints as a table, TSV or JSON. set and rename --apply record their changes in one
 * journal BatchWriter, which is finished after the work, and a single Texif_stl is reused for
 * every file of a command.
 */
#include "cli/CliCommands.h"


#include <cstring>
#include <sys/stat.h>

#include "catalogue/FileDates.h"
#include "catalogue/PhotoDates.h"
#include "catalogue/PhotoEdit.h"
#include "catalogue/PhotoScan.h"
#include "catalogue/Titem.h"
#include "cli/CliOutput.h"
#include "exif/Exif_stl.h"
#include "journal/Journal.h"
#include "localisation/Kivlocal.h"
#include "options/LumitagOptions.h"
#include "rename/RenameBatch.h"
#include "util/Utf8.h"
#include "util/kivUtil.h"

namespace lumitag::cli {

namespace {

// Every message on err starts this way; for example, Prefix("show") gives "lumitag-cli show: ".
std::string Prefix(const char* command)
{
    return std::string("lumitag-cli ") + command + ": ";
}

// The working folder's bytes: a name that is no UTF-8 must survive.
std::string CurrentFolder()
{
    return RootFolderFromText(".");
}

enum class EntryKind { Missing, Folder, File };

// An empty path counts as Missing without calling stat, and any stat failure, not only a missing
// entry, also gives Missing. Anything that is not a directory counts as File.
EntryKind KindOf(const std::string& path)
{
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return EntryKind::Missing;
    return S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::File;
}

// The folder argument resolved as the window resolves its folder box:
// against the current folder, ending with "/". Empty when it names no folder.
std::string ExistingFolder(const char* command, const std::string& given, std::ostream& err)
{
    const std::string root = RenameRootFolder(given);
    // The root ends with "/", which is cut off before stat, so "photos/" stats "photos". A root
    // one character long, such as "/", is stat'ed as it is.
    const EntryKind kind = KindOf(root.size() > 1 ? root.substr(0, root.size() - 1) : root);
    if (kind == EntryKind::Folder)
        return root;
    // A missing folder gets the localised message filled with the resolved root; a file gets an
    // English message that quotes the argument as typed.
    err << Prefix(command)
        << (kind == EntryKind::Missing ? kivUtil::FillPlaceholder(TextOfKey("_folder_does_not_exists"), root)
                                       : "'" + given + "' is a file, not a folder")
        << '\n';
    return {};
}

// Every named file must exist before anything is read or changed.
bool CheckFilesExist(const char* command, const std::vector<std::string>& files, std::ostream& err)
{
    // Stops at the first bad name and reports only that one, so later files are not checked until
    // it is fixed.
    for (const auto& file : files) {
        const EntryKind kind = KindOf(FullFileName(file, CurrentFolder()));
        if (kind == EntryKind::File)
            continue;
        err << Prefix(command) << "'" << file << "' "
            << (kind == EntryKind::Missing ? "does not exist" : "is a folder, not a file") << '\n';
        return false;
    }
    return true;
}

// Each place's value of a caption, beside the shown one: no value (null)
// where the place lacks it.
void AddSources(std::vector<Cell>& cells, const metadata::FieldSources& sources)
{
    // A missing XMP or IPTC value becomes a null cell, while an empty string stays empty text; the
    // EXIF value is a plain string, so there an empty one is taken as absent.
    const auto cell = [](const std::optional<std::string>& text) { return text ? Cell(*text) : Cell(nullptr); };
    cells.push_back(sources.exif.empty() ? Cell(nullptr) : Cell(sources.exif));
    cells.push_back(cell(sources.xmp));
    cells.push_back(cell(sources.iptc));
}

// The path from the working folder to a photo of a listed folder: the
// folder as given, then the photo's name, so that 'import' finds the photos
// of a table from the folder it was made in.
std::string FromWorkingFolder(const std::string& givenFolder, const std::string& name)
{
    // For example, "pics" and "a.jpg" give "pics/a.jpg", while "." or an empty folder give just
    // "a.jpg".
    if (givenFolder.empty() || givenFolder == "." || givenFolder == "./")
        return name;
    return kivUtil::WithTrailingSlash(givenFolder) + name;
}

// Columns run file, description, its three sources, comment, date, artist, then its three sources,
// with the sources only when withSources is set. Each row's cells are pushed in that same order,
// so cell i always lines up with column i.
Rows PhotoRows(const std::vector<Titem>& records, bool withSources, const std::string& givenFolder = {})
{
    Rows rows;
    rows.columns = {{TextOfKey("_file_col"), "file"}, {TextOfKey("_image_description_col"), "description"}};
    const auto sourceColumns = [&](const std::string& field) {
        if (withSources)
            for (const char* place : {"exif", "xmp", "iptc"})
                rows.columns.push_back({field + " " + place, field + "_" + place});
    };
    sourceColumns("description");
    rows.columns.insert(rows.columns.end(), {{TextOfKey("_user_comment_col"), "comment"},
                                             {TextOfKey("_date_time_col"), "date"},
                                             {TextOfKey("_artist_col"), "artist"}});
    sourceColumns("artist");
    rows.cells.reserve(records.size());
    for (const auto& record : records) {
        std::vector<Cell> cells = {FromWorkingFolder(givenFolder, record.fileName), record.imageDescription};
        if (withSources)
            AddSources(cells, record.descriptionSources);
        // A record without a date gets a null cell, not an empty text.
        const Cell date = record.hasDate ? Cell(IsoDateText(record.dateTime)) : Cell(nullptr);
        cells.insert(cells.end(), {record.userComment, date, record.artist});
        if (withSources)
            AddSources(cells, record.artistSources);
        rows.cells.push_back(std::move(cells));
    }
    return rows;
}

// The date that the window's Date field holds at the end of a validation:
// the edited date, or the file's own when the date was not edited.
std::optional<DateTimeValue> DateForFile(const PhotoEdits& edits, Texif_stl& exif, const std::string& path,
                                         EditOutcome outcome, bool& readFailed)
{
    // Reset first, so a caller sees true only when this call's own read failed.
    readFailed = false;
    // The outer optional tells whether the date was edited; set but empty means it was cleared,
    // which leaves no date for the file.
    if (edits.date) {
        if (!*edits.date)
            return std::nullopt;
        return EncodeDateTime(**edits.date);
    }
    // Without edits the file was not read yet.
    if (outcome == EditOutcome::NothingEdited && !exif.read_jpeg(path)) {
        readFailed = true;
        return std::nullopt;
    }
    // For any other outcome, ApplyPhotoEdits has already loaded the file into exif, so its date is
    // taken from there.
    const DateTimeValue value = GetExifDate(exif);
    return value == kNoDate ? std::nullopt : std::optional<DateTimeValue>(value);
}

// NothingEdited and Unchanged both read "unchanged" without failure. TooLong and WriteFailed ask
// exif for their reason, so exif must still hold the state left by the edit. The last return is
// reached only for a value outside the listed cases.
SetResult OutcomeText(EditOutcome outcome, const Texif_stl& exif)
{
    switch (outcome) {
    case EditOutcome::Wrote: return {"wrote"};
    case EditOutcome::NothingEdited:
    case EditOutcome::Unchanged: return {"unchanged"};
    case EditOutcome::ReadFailed: return {"failed: the EXIF information could not be read; the file is unchanged", true};
    case EditOutcome::TooLong:
        return {"failed: " + TooLongReason(exif) + "; the file is unchanged", true};
    case EditOutcome::WriteFailed:
        return {"failed: the file could not be written (" + WriteFailureReason(exif) + "); it is unchanged", true};
    case EditOutcome::DateNotUnderstood: return {"failed: the date is no date; the file is unchanged", true};
    case EditOutcome::NotJournaled: return {"failed: the undo journal could not record it; the file is unchanged", true};
    case EditOutcome::NoDate: return {"failed: the photo has no date to give a time zone; the file is unchanged", true};
    case EditOutcome::DateOutOfRange:
        return {"failed: the date would leave years 1 to 9999; the file is unchanged", true};
    }
    return {"failed", true};
}

}  // namespace

// A record that reads "?" everywhere may also be a file that holds such
// texts; only a second read tells.
bool EngineCouldRead(const Titem& record, Texif_stl& exif, const std::string& path)
{
    // For example, a record whose three texts are all "?" and which has no date triggers a fresh
    // read_jpeg. If that read succeeds, the file really holds those texts.
    const bool looksUnreadable =
        record.imageDescription == "?" && record.userComment == "?" && record.artist == "?" && !record.hasDate;
    return !looksUnreadable || exif.read_jpeg(path);
}

bool OptionWritesOtherPlaces()
{
    TLumitagOptions options;
    // Only this one key is loaded, into a local object.
    options.LoadOnly("write_xmp_iptc_captions");  // and never saved
    return options.write_xmp_iptc_captions;
}

SetResult SetOneFile(const PhotoEdits& edits, bool fileDate, Texif_stl& exif, const std::string& path,
                     journal::BatchWriter& batch)
{
    metadata::PlacesNotUpdated notUpdated;
    // notUpdated collects the places that kept their old text even when the write itself went
    // through.
    const EditOutcome outcome = ApplyPhotoEdits(exif, path, edits, &batch, &notUpdated);
    SetResult result = OutcomeText(outcome, exif);
    // The journal's own error replaces the generic journal text.
    if (outcome == EditOutcome::NotJournaled)
        result.text = "failed: the undo journal could not record it (" + batch.error() + "); the file is unchanged";
    // This is appended to the outcome text and marks the file failed, even when the outcome was
    // Wrote.
    if (notUpdated.any()) {
        result.text += ", but " + PlacesNotUpdatedNames(notUpdated) +
                       " could not be updated (damaged, or the text does not fit) and was left as it was";
        result.failed = true;
    }
    // The window sets the file date after the write, whether or not
    // anything was written, but not when the EXIF could not be read, a
    // text was refused or the journal could not record the write.
    if (!fileDate || outcome == EditOutcome::ReadFailed || outcome == EditOutcome::TooLong ||
        outcome == EditOutcome::NotJournaled)
        return result;
    bool readFailed = false;
    // Reuses the exif that ApplyPhotoEdits filled, so a second read happens only when nothing was
    // edited.
    const auto date = DateForFile(edits, exif, path, outcome, readFailed);
    if (readFailed)
        return {"failed: the EXIF information could not be read, so the file date is not set", true};
    if (!date) {
        result.text += ", no date to set the file date from";
        return result;
    }
    // An empty string means success; otherwise it holds the reason.
    const std::string failure = SetFileDates(*date, path);
    if (failure.empty()) {
        result.text += ", file date set";
    } else {
        // For example, when the EXIF was written but SetFileDates fails, the result is "failed:
        // the EXIF was written, but the file date was not set (…)".
        const std::string done = outcome == EditOutcome::Wrote ? "the EXIF was written, but " : "";
        result = {"failed: " + done + "the file date was not set (" + failure + ")", true};
    }
    return result;
}

namespace {

Rows RenameRows(const std::vector<RenameRow>& renames, int language)
{
    Rows rows;
    rows.columns = {{TextOfKey("_file_col", language), "file"},
                    {TextOfKey("_if_renamed_col", language), "new_name"},
                    {TextOfKey("_done_col", language), "status"},
                    {"Collision", "collision"}};
    // Lowered through QString, so letters outside ASCII are also lowered.
    rows.yes = QString::fromStdString(TextOfKey("_yes", language)).toLower().toStdString();
    rows.no = QString::fromStdString(TextOfKey("_no", language)).toLower().toStdString();
    rows.cells.reserve(renames.size());
    for (const auto& row : renames)
        rows.cells.push_back({row.fileName, row.newName, StatusText(row.status, language), row.duplicate});
    return rows;
}

// The settings of the rename tab: the cleaning boxes and the language show
// what the options file holds unless the command line says otherwise.
RenameSettings SettingsOf(const RenameRequest& request, const std::string& root)
{
    TLumitagOptions options;
    // The whole file is loaded; each value_or keeps the command line's choice when one was given.
    options.Load();  // and never saved
    RenameSettings settings;
    settings.language = request.language.value_or(options.language);
    settings.pattern = request.pattern;
    settings.rootFolder = root;
    settings.recursive = request.recursive;
    settings.startIndex = request.startIndex;
    settings.cleaning.foldAccents = request.foldAccents.value_or(options.remove_accentuated_letters);
    settings.cleaning.spacesToUnderscores = request.spacesToUnderscores.value_or(options.remove_spaces);
    return settings;
}

// Prints the trace as UTF-8 text, as the trace file holds it.
struct StreamTracer : Texif_stl::tracer {
    // Each trace text goes to out as it arrives, and bytes that are not valid UTF-8 are escaped so
    // that the output stays text.
    explicit StreamTracer(std::ostream& out) : out(out) {}
    void trace(const std::string& text) override { out << kivUtil::utf8::EscapeInvalidBytes(text); }
    std::ostream& out;
};

}  // namespace

int RunList(const ListRequest& request, std::ostream& out, std::ostream& err)
{
    const std::string root = ExistingFolder("list", request.folder, err);
    // ExistingFolder has already written the message.
    if (root.empty())
        return kExitBadInput;
    ScanRequest scan;
    scan.folder = scan.rootFolder = root;
    scan.recursive = request.recursive;
    scan.places = Titem::Places::ShownOnly;  // the list shows no sources
    // Scripts and 'import' get paths from the working folder; people get the
    // names relative to the folder, as the window shows them.
    const bool forPeople = request.format == OutputFormat::Table;
    // The table gives names relative to the folder; TSV and JSON put the folder as typed before
    // each name, so that 'import', run from the same working folder, finds the photos.
    WriteRows(out, PhotoRows(ScanTreeRecords(scan), false, forPeople ? std::string() : request.folder), request.format);
    return kExitDone;
}

int RunShow(const ShowRequest& request, std::ostream& out, std::ostream& err)
{
    if (!CheckFilesExist("show", request.files, err))
        return kExitBadInput;
    const std::string root = CurrentFolder();
    Texif_stl exif;
    std::vector<Titem> records;
    std::vector<std::string> zones;
    int status = kExitDone;
    for (const auto& file : request.files) {
        // Constructing the record reads the file into the shared exif, so ReadZone must come right
        // after it, before the next file replaces that state.
        records.emplace_back(file, root, exif);
        zones.push_back(ReadZone(exif));
        const std::string path = FullFileName(file, root);
        if (!EngineCouldRead(records.back(), exif, path)) {
            err << Prefix("show") << kivUtil::FillPlaceholder(TextOfKey("_error_reading_exif_from_file"), path) << '\n';
            // An unreadable file is reported, but the loop goes on and its row is still printed.
            status = kExitFileFailed;
        }
    }
    // Scripts get each place's caption and the time zone; people get the shown caption.
    const bool json = request.format == OutputFormat::Json;
    // zones[i] belongs to rows.cells[i], since each file adds exactly one record and one zone.
    Rows rows = PhotoRows(records, json);
    if (json) {
        rows.columns.push_back({"Zone", "zone"});
        for (std::size_t i = 0; i < rows.cells.size(); ++i)
            rows.cells[i].push_back(zones[i].empty() ? Cell(nullptr) : Cell(zones[i]));
    }
    WriteRows(out, rows, request.format);
    return status;
}

int RunSet(const SetRequest& request, std::ostream& out, std::ostream& err)
{
    if (!CheckFilesExist("set", request.files, err))
        return kExitBadInput;
    const std::string root = CurrentFolder();
    PhotoEdits edits = request.edits;
    // The options file decides this, whatever the request held.
    edits.otherPlaces = OptionWritesOtherPlaces();
    Texif_stl exif;
    const journal::Journal journal;
    // All files of one call go into a single batch of kind Caption.
    journal::BatchWriter batch(journal, journal::BatchKind::Caption, "lumitag-cli set");
    int status = kExitDone;
    for (const auto& file : request.files) {
        // A failing file does not stop the loop; each file gets exactly one output line.
        const SetResult result = SetOneFile(edits, request.fileDate, exif, FullFileName(file, root), batch);
        out << file << ": " << result.text << '\n';
        if (result.failed)
            status = kExitFileFailed;
    }
    // Finished only after every file, and a failure here sets the failure status even when every
    // file succeeded.
    if (!batch.Finish()) {
        err << Prefix("set") << "the undo journal could not be closed: " << batch.error() << '\n';
        status = kExitFileFailed;
    }
    return status;
}

int RunRename(const RenameRequest& request, std::ostream& out, std::ostream& err)
{
    const std::string root = ExistingFolder("rename", request.folder, err);
    if (root.empty())
        return kExitBadInput;
    RenameSettings settings = SettingsOf(request, root);
    Texif_stl exif;
    // As in the window: a preview with its collision check, and only when
    // nothing collides, the apply, which walks the folders afresh.
    std::vector<RenameRow> rows = RenameTree(settings, exif);
    // When anything collides, the preview is printed and nothing is renamed, even with --apply.
    if (!MarkDuplicates(rows, root)) {
        WriteRows(out, RenameRows(rows, settings.language), request.format);
        err << Prefix("rename") << TextOfKey("_can_not_apply_warn", settings.language) << '\n';
        return kExitFileFailed;
    }
    if (!request.apply) {
        WriteRows(out, RenameRows(rows, settings.language), request.format);
        return kExitDone;
    }
    settings.apply = true;
    const journal::Journal journal;
    journal::BatchWriter batch(journal, journal::BatchKind::Rename, "lumitag-cli rename --apply");
    settings.observer = &batch;
    // The second walk renames for real while the batch, as observer, records each rename, and rows
    // now hold what actually happened.
    rows = RenameTree(settings, exif);
    if (!batch.Finish())
        err << Prefix("rename") << "the undo journal could not be closed: " << batch.error() << '\n';
    WriteRows(out, RenameRows(rows, settings.language), request.format);
    int status = kExitDone;
    // Only Failed rows are reported, each with the text of its stored errno.
    for (const auto& row : rows) {
        if (row.status != RenameStatus::Failed)
            continue;
        err << Prefix("rename") << "'" << row.fileName << "' was not renamed to '" << row.newName
            << "': " << std::strerror(row.error) << '\n';
        status = kExitFileFailed;
    }
    return status;
}

int RunTrace(const TraceRequest& request, std::ostream& out, std::ostream& err)
{
    if (!CheckFilesExist("trace", {request.file}, err))
        return kExitBadInput;
    const std::string path = FullFileName(request.file, CurrentFolder());
    StreamTracer tracer(out);
    Texif_stl exif;
    // Set before the read, so every trace the read produces reaches out.
    exif.tracer = &tracer;
    const bool read = exif.read_jpeg(path);
    // Flushed so that the whole trace is printed before any error message on err.
    out.flush();
    if (read)
        return kExitDone;
    err << Prefix("trace") << kivUtil::FillPlaceholder(TextOfKey("_error_reading_exif_from_file"), path) << '\n';
    return kExitFileFailed;
}

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const ParseResult parsed = ParseCommandLine(arguments);
    if (!parsed.request) {
        // The parser's error is printed as it is, with no prefix added.
        err << parsed.error << '\n';
        return kExitBadInput;
    }
    // One overload for each alternative of Request. std::visit needs every alternative handled, so
    // a new request type without a Run here does not compile.
    struct Runner {
        std::ostream& out;
        std::ostream& err;
        int operator()(const ListRequest& r) const { return RunList(r, out, err); }
        int operator()(const ShowRequest& r) const { return RunShow(r, out, err); }
        int operator()(const SetRequest& r) const { return RunSet(r, out, err); }
        int operator()(const RenameRequest& r) const { return RunRename(r, out, err); }
        int operator()(const TraceRequest& r) const { return RunTrace(r, out, err); }
        int operator()(const UndoRequest& r) const { return RunUndo(r, out, err); }
        int operator()(const ImportRequest& r) const { return RunImport(r, out, err); }
        int operator()(const DatesRequest& r) const { return RunDates(r, out, err); }
        int operator()(const TextRequest& r) const
        {
            // Printed as it is, with no newline added.
            out << r.text;
            return kExitDone;
        }
    };
    return std::visit(Runner{out, err}, *parsed.request);
}

}  // namespace lumitag::cli
