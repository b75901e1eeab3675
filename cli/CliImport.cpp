// lumitag-cli import: captions edited in a spreadsheet, written back as
// 'set' writes them, in one batch of the undo journal.
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "catalogue/Titem.h"
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"
#include "cli/ImportTable.h"
#include "exif/Exif_stl.h"
#include "journal/Journal.h"
#include "util/Utf8.h"
#include "util/kivUtil.h"

namespace lumitag::cli {

namespace {

// Caps the caption table that ReadWhole accepts at 256 MiB; a larger file is refused before its
// text is allocated.
constexpr const char* kPrefix = "lumitag-cli import: ";
constexpr std::streamsize kLargestFile = 256 * 1024 * 1024;

// The columns import acts on: File names the photo, Date is parsed into parts, and the other three
// are texts compared with the photo's present fields.
enum class Field { File, Description, Comment, Date, Artist };

// The columns of 'list --tsv', by their keys.
const std::map<std::string, Field>& KnownColumns()
{
    // Built once on the first call; the keys are the lowered headers that 'list --tsv' writes.
    static const std::map<std::string, Field> columns = {{"file", Field::File},
                                                         {"description", Field::Description},
                                                         {"comment", Field::Comment},
                                                         {"date", Field::Date},
                                                         {"artist", Field::Artist}};
    return columns;
}

// Header cells are matched after TrimControls and an ASCII lower-casing byte by byte, so
// 'Description' finds 'description'; the cast to unsigned char keeps bytes above 0x7F out of
// tolower's undefined range.
std::string Lowered(std::string text)
{
    text = kivUtil::TrimControls(text);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One row checked: the photo's path and the fields the row gives.
struct ImportRow {
    // The table line, kept for every message about this row.
    int line = 0;
    std::string shown;  // the file cell as written
    std::string path;
    // The cells of the text columns as written, not trimmed; a column the table lacks has no
    // entry, and so no edit.
    std::map<Field, std::string> texts;
    // Empty outside when the table has no date column; inside, empty when the trimmed cell was
    // empty, and then it compares as no date in EditsOf.
    std::optional<std::optional<DateTimeParts>> date;
};

// A date cell: 'YYYY-MM-DD HH:MM:SS' as list writes it, or any form a user
// may type ('YYYY-MM-DDTHH:MM:SS' from a spreadsheet, EXIF's own text...).
std::optional<DateTimeParts> DateOfCell(const std::string& text)
{
    return ParseDateArgument(text);
}

// Paths are bytes from the table to the disk: a name that is no UTF-8 must
// survive.
std::string FolderOfFile(const std::string& file)
{
    // A table named without a slash is looked for from "."; otherwise its folder is the text up to
    // and including the last slash, so "sheets/caps.tsv" gives "sheets/".
    const auto slash = file.rfind('/');
    return RootFolderFromText(slash == std::string::npos ? "." : file.substr(0, slash + 1));
}

std::string CleanFilePath(const std::string& path)
{
    // Drops the last character of the cleaned path unless that path is a single character.
    std::string clean = CleanAbsolutePath(path);
    if (clean.size() > 1)
        clean.pop_back();
    return clean;
}

std::optional<struct stat> StatOf(const std::string& path)
{
    struct stat info {};
    // A folder counts as no photo, the same as a missing path.
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    return info;
}

// A relative name is looked for beside the table and in the working folder
// ('list --tsv FOLDER' names photos from there); an absolute one is itself.
// False when the two places hold two different photos of that name.
bool ResolveName(const std::string& cell, const std::string& tableFolder, const std::string& workingFolder,
                 std::string& path, std::string& other)
{
    // Needs a non-empty cell, since front() is read; CheckRows calls it only then.
    path = CleanFilePath(FullFileName(cell, tableFolder));
    if (cell.front() == '/' || tableFolder == workingFolder)
        return true;
    const std::string fromWorking = CleanFilePath(FullFileName(cell, workingFolder));
    const auto besideTable = StatOf(path);
    const auto inWorking = StatOf(fromWorking);
    // With nothing in the working folder, the path beside the table stands even if it does not
    // exist; RunImport reports it later as missing.
    if (!inWorking)
        return true;
    if (!besideTable) {
        path = fromWorking;
        return true;
    }
    // Both places hold the name: accepted only when device and inode match, that is, both reach
    // one file.
    other = fromWorking;
    return besideTable->st_dev == inWorking->st_dev && besideTable->st_ino == inWorking->st_ino;
}

// A cell cut by a NUL, or a text that is no UTF-8, would be written as
// something else than the table says.
std::string CellProblem(const std::string& cell, const std::string& column, bool isName)
{
    // Every cell is checked for NUL, since a path passed as c_str would stop there; file names
    // skip the UTF-8 test because their bytes go to the disk as they are.
    if (cell.find('\0') != std::string::npos)
        return "the " + column + " cell holds a NUL byte";
    if (!isName && !kivUtil::IsValidUtf8(cell))
        return "the " + column + " cell is not valid UTF-8 text (" + kivUtil::utf8::EscapeInvalidBytes(cell) + ")";
    return {};
}

// Every row is checked before anything is written.
bool CheckRows(const ImportTable& table, const std::string& folder, std::vector<ImportRow>& rows,
               std::string& error, std::ostream& err)
{
    const std::string workingFolder = RootFolderFromText(".");
    // Keyed by column index, so the cells of a row are visited left to right.
    std::map<std::size_t, Field> columnOf;
    for (std::size_t c = 0; c < table.header.size(); ++c) {
        const std::string key = Lowered(table.header[c]);
        const auto known = KnownColumns().find(key);
        // An unknown column only warns on err and is skipped; a known one twice stops the import.
        if (known == KnownColumns().end()) {
            err << kPrefix << "column '" << table.header[c]
                << "' is not known and is left out (known: file, description, comment, date, artist)\n";
            continue;
        }
        for (const auto& [other, field] : columnOf)
            if (field == known->second) {
                error = "line 1: the column '" + key + "' is there twice";
                return false;
            }
        columnOf[c] = known->second;
    }
    if (std::none_of(columnOf.begin(), columnOf.end(), [](const auto& c) { return c.second == Field::File; })) {
        error = "line 1: no 'file' column in the header line";
        return false;
    }
    std::map<std::string, int> lineOfPath;
    // The first bad row ends the check with its line in `error`, so RunImport writes nothing at
    // all.
    for (const auto& tableRow : table.rows) {
        ImportRow row;
        row.line = tableRow.line;
        for (const auto& [column, field] : columnOf) {
            const std::string& cell = tableRow.cells[column];
            if (const std::string problem = CellProblem(cell, Lowered(table.header[column]), field == Field::File);
                !problem.empty()) {
                error = "line " + std::to_string(row.line) + ": " + problem;
                return false;
            }
            if (field == Field::File) {
                row.shown = cell;
                std::string other;
                // An empty file cell is not resolved; the row still has its other cells checked,
                // then fails below as empty.
                if (!cell.empty() && !ResolveName(cell, folder, workingFolder, row.path, other)) {
                    error = "line " + std::to_string(row.line) + ": '" + cell + "' names two photos, '" + row.path +
                            "' beside the table and '" + other + "' in the working folder";
                    return false;
                }
            } else if (field == Field::Date) {
                // A date cell that trims to empty is accepted and stored as no date; any other
                // text must parse.
                const std::string trimmed = kivUtil::TrimControls(cell);
                const auto parts = DateOfCell(trimmed);
                if (!trimmed.empty() && !parts) {
                    error = "line " + std::to_string(row.line) + ": '" + cell + "' is no date of the form 'YYYY-MM-DD HH:MM:SS'";
                    return false;
                }
                row.date = parts;
            } else {
                row.texts[field] = cell;
            }
        }
        const std::string where = "line " + std::to_string(row.line) + ": ";
        if (row.shown.empty()) {
            error = where + "the file cell is empty";
            return false;
        }
        // Duplicates are found by resolved path, not by cell text, so two spellings of one photo
        // collide and the message names the line that came first.
        if (const auto [seen, added] = lineOfPath.emplace(row.path, row.line); !added) {
            error = where + "'" + row.shown + "' is on line " + std::to_string(seen->second) + " already";
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

// One field that differs, as printed: the present text and the trimmed wanted text.
struct Change {
    const char* field;
    std::string before;
    std::string after;
};

// The edits that differ from the photo's present fields, compared as the
// list shows them; only those are written.
PhotoEdits EditsOf(const ImportRow& row, const Titem& record, std::vector<Change>& changes)
{
    PhotoEdits edits;
    // The trimmed cell is compared with the present field; on a difference the edit takes the
    // untrimmed cell while the printed change shows the trimmed one.
    const auto text = [&](Field field, const char* name, const std::string& present, std::optional<std::string>& edit) {
        const auto given = row.texts.find(field);
        if (given == row.texts.end() || kivUtil::TrimControls(given->second) == present)
            return;
        edit = given->second;
        changes.push_back({name, present, kivUtil::TrimControls(given->second)});
    };
    text(Field::Description, "description", record.imageDescription, edits.imageDescription);
    text(Field::Comment, "comment", record.userComment, edits.userComment);
    text(Field::Artist, "artist", record.artist, edits.artist);
    if (row.date) {
        // Dates are compared as ISO text: a record dated 2020-01-02 03:04:05 and a cell
        // '2020-01-02T03:04:05' both give '2020-01-02 03:04:05', so no edit; parts that
        // EncodeDateTime rejects print as empty.
        const std::string present = record.hasDate ? IsoDateText(record.dateTime) : "";
        const std::string wanted = *row.date ? IsoDateText(EncodeDateTime(**row.date).value_or(kNoDate)) : "";
        if (wanted != present) {
            edits.date = *row.date;
            changes.push_back({"date", present, wanted});
        }
    }
    return edits;
}

// Backslashes are left as they are; only control bytes are escaped.
std::string Quoted(const std::string& text) { return "'" + EscapeControls(text, false) + "'"; }

bool ReadWhole(const std::string& file, std::string& text, std::string& error)
{
    std::ifstream in(file, std::ios::binary);
    struct stat info {};
    // The stat rejects a folder, which an ifstream may open without error.
    if (!in || ::stat(file.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        error = "'" + file + "' cannot be read";
        return false;
    }
    // The size comes from seeking to the end, then the read starts again from the first byte.
    in.seekg(0, std::ios::end);
    const std::streamsize size = in.tellg();
    if (size > kLargestFile) {
        error = "'" + file + "' is too large for a caption table";
        return false;
    }
    in.seekg(0);
    text.resize(static_cast<std::size_t>(size));
    if (!in.read(text.data(), size)) {
        error = "'" + file + "' cannot be read";
        return false;
    }
    return true;
}

}  // namespace

// All rows are checked before any photo is read; a table error returns 2 with nothing written,
// while a missing or failed photo sets 1 and the loop goes on.
int RunImport(const ImportRequest& request, std::ostream& out, std::ostream& err)
{
    std::string text;
    std::string error;
    if (!ReadWhole(request.file, text, error)) {
        err << kPrefix << error << '\n';
        return kExitBadInput;
    }
    ImportTable table;
    std::vector<ImportRow> rows;
    if (!ReadImportTable(text, table, error) || !CheckRows(table, FolderOfFile(request.file), rows, error, err)) {
        err << kPrefix << request.file << ": " << error << "; nothing written\n";
        return kExitBadInput;
    }
    Texif_stl exif;
    const journal::Journal journal;
    journal::BatchWriter batch(journal, journal::BatchKind::Caption, "lumitag-cli import --apply");
    const bool otherPlaces = OptionWritesOtherPlaces();
    int status = kExitDone;
    for (const auto& row : rows) {
        if (!kivUtil::IsExistingFile(row.path)) {
            err << kPrefix << "line " << row.line << ": '" << row.shown << "' does not exist\n";
            status = kExitFileFailed;
            continue;
        }
        const Titem record(row.path, "", exif, Titem::Places::ShownOnly);  // compared with the shown texts
        std::vector<Change> changes;
        PhotoEdits edits = EditsOf(row, record, changes);
        edits.otherPlaces = otherPlaces;
        // The edits are computed first, but a record that could not be read prints only the
        // failure, not its changes.
        if (!EngineCouldRead(record, exif, row.path)) {
            out << row.shown << ": failed: the EXIF information could not be read; the file is unchanged\n";
            status = kExitFileFailed;
            continue;
        }
        for (const auto& change : changes)
            out << row.shown << ": " << change.field << ": " << Quoted(change.before) << " -> " << Quoted(change.after) << '\n';
        if (changes.empty()) {
            out << row.shown << ": unchanged\n";
            continue;
        }
        // Without --apply the changes are printed only.
        if (!request.apply)
            continue;
        // The file date is never touched by import.
        const SetResult result = SetOneFile(edits, false, exif, row.path, batch);
        out << row.shown << ": " << result.text << '\n';
        if (result.failed)
            status = kExitFileFailed;
    }
    // Finish runs even without --apply, and its failure also sets exit 1.
    if (!batch.Finish()) {
        err << kPrefix << "the undo journal could not be closed: " << batch.error() << '\n';
        status = kExitFileFailed;
    }
    return status;
}

}  // namespace lumitag::cli
