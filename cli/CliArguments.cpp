/*
 * Turns the words after the program name into one `Request`. The first word is a global `--help`
 * or `--version`, or one of the commands in `Commands()`. Each table entry gives a command's help
 * text and the only options it accepts. `ParseArguments` checks options against that table, then
 * `--help` and the `--tsv`/`--json` clash are handled. Last, a per-command builder checks operands
 * and option values and fills the request. Every failure comes back as one line of text that names
 * the command and points to its help; nothing is written on any error.
 */
#include "cli/CliArguments.h"

#include <QLocale>
#include <QString>

#include <array>
#include <map>
#include <string_view>

#include "rename/RenameBatch.h"
#include "util/Utf8.h"
#include "util/kivUtil.h"

namespace lumitag::cli {

namespace {

constexpr const char* kProgram = "lumitag-cli";

// Returned unchanged as a `TextRequest` for a bare `--help`, `-h` or `help`. The texts below are
// returned for `COMMAND --help`.
const char* const kProgramHelp =
    "Usage: lumitag-cli COMMAND [OPTION]... ARGUMENT...\n"
    "Lumitag's photo list, EXIF editing and batch renaming, without a window.\n"
    "\n"
    "Commands:\n"
    "  list [--recursive] FOLDER   the photos of a folder with their EXIF fields\n"
    "  show FILE...                the same fields for the named files\n"
    "  set [OPTION]... FILE...     change Image Description, User Comment, Artist, date\n"
    "  rename --pattern PATTERN [OPTION]... FOLDER\n"
    "                              new names from a rename pattern; --apply renames\n"
    "  trace FILE                  the EXIF engine's trace of reading a file\n"
    "  undo [--apply | --list]     what the last change did, and undoing it\n"
    "  import [--apply] FILE       captions from a spreadsheet (TSV or CSV)\n"
    "  shift --by OFFSET [OPTION]... FILE|FOLDER...\n"
    "                              move the dates of photos; --apply writes\n"
    "  date-from-name [OPTION]... FILE|FOLDER...\n"
    "                              dates from file names; --apply writes\n"
    "\n"
    "  --help                      this text; 'lumitag-cli COMMAND --help' for a command\n"
    "  --version                   the program's version\n"
    "\n"
    "Exit status: 0 done, 1 a file failed or new names collide,\n"
    "2 bad arguments or a missing file or folder.\n";

const char* const kListHelp =
    "Usage: lumitag-cli list [--recursive] [--tsv | --json] FOLDER\n"
    "One line per photo (*.jpg, *.jpeg) of FOLDER in the order of the window's file\n"
    "list: each folder's photos by EXIF date (undated ones first), then its\n"
    "sub-folders in name order, depth first. Columns: the name relative to FOLDER,\n"
    "Image Description, User Comment, the date (YYYY-MM-DD HH:MM:SS, empty when\n"
    "there is none) and Artist. A file whose EXIF cannot be read shows \"?\".\n"
    "\n"
    "  --recursive   include the sub-folders\n"
    "  --tsv         tab-separated values with a header line (tab, line end and\n"
    "                backslash inside a value written as \\t, \\n, \\\\)\n"
    "  --json        an array of objects: file, description, comment, date, artist\n";

const char* const kShowHelp =
    "Usage: lumitag-cli show [--tsv | --json] FILE...\n"
    "The columns of 'list' for the named files, in the order given.\n"
    "Exit status 1 when the EXIF of a file cannot be read (its fields show \"?\").\n"
    "\n"
    "When EXIF has no Image Description or Artist, the XMP one is shown, then the\n"
    "IPTC one.\n"
    "\n"
    "  --tsv         tab-separated values with a header line\n"
    "  --json        an array of objects: file, description, description_exif,\n"
    "                description_xmp, description_iptc, comment, date, artist,\n"
    "                artist_exif, artist_xmp, artist_iptc (null where a place has\n"
    "                no value), zone (OffsetTimeOriginal, else OffsetTime, such\n"
    "                as \"+02:00\"; null when the photo has none)\n";

const char* const kSetHelp =
    "Usage: lumitag-cli set [OPTION]... FILE...\n"
    "Changes the given fields of every FILE as the window's validation does: texts\n"
    "are trimmed, an empty text removes the tag, the date sets DateTimeOriginal,\n"
    "DateTime and DateTimeDigitized together, and a file is rewritten only when a\n"
    "value really changes. One line per file: 'FILE: wrote', 'FILE: unchanged' or\n"
    "'FILE: failed: REASON'; exit status 1 when any file failed.\n"
    "Unless the option write_xmp_iptc_captions is off in lumitag.ini, the Image\n"
    "Description and the Artist also go to XMP (a packet is added when there is\n"
    "none) and to an IPTC block the file already has, as the window writes them.\n"
    "\n"
    "  --description TEXT   Image Description\n"
    "  --comment TEXT       User Comment\n"
    "  --artist TEXT        Artist\n"
    "  --date 'YYYY-MM-DD HH:MM[:SS]' the three dates; the locale's date text is\n"
    "                       accepted too, a time in 12 or 24 hours, and a date\n"
    "                       alone is midnight\n"
    "  --date ''            removes the three dates\n"
    "  --zone +HH:MM        the time zone of the dates the photo has\n"
    "                       (OffsetTimeOriginal, OffsetTimeDigitized, OffsetTime\n"
    "                       and the XMP dates), from -14:00 to +14:00\n"
    "  --file-date          also set the file's modification time from the date\n"
    "                       (the new one, or the one the file has)\n";

const char* const kRenameHelp =
    "Usage: lumitag-cli rename --pattern PATTERN [OPTION]... FOLDER\n"
    "Lists every photo of FOLDER with its new name and the status of the window's\n"
    "rename tab: Yes (already named so), No (would be renamed), Done, Failed.\n"
    "Names that collide within a folder are marked; then nothing is renamed and\n"
    "the exit status is 1. Only with --apply are the files renamed, never\n"
    "replacing a file; exit status 1 when a rename failed.\n"
    "\n"
    "  --pattern PATTERN  the rename pattern, such as '%Y-%M2-%D2.%ND2.%I'\n"
    "  --recursive        include the sub-folders\n"
    "  --start N          the first value of %N (default 1)\n"
    "  --fold-accents | --keep-accents   replace accented letters or keep them\n"
    "  --underscores | --keep-spaces     replace spaces with '_' or keep them\n"
    "  --language en|fr   language of month and day names and of the status words\n"
    "  --apply            rename the files\n"
    "  --tsv | --json     for scripts: columns file, new_name, status, collision\n"
    "The defaults of the accent, space and language choices are those of the\n"
    "window's options file, which this program never writes; '--language en'\n"
    "gives scripts the same status words everywhere.\n";

const char* const kTraceHelp =
    "Usage: lumitag-cli trace FILE\n"
    "Reads FILE with the EXIF engine and prints the engine's trace on standard\n"
    "output. Exit status 1 when the file cannot be read.\n";

const char* const kUndoHelp =
    "Usage: lumitag-cli undo [--apply | --list [--tsv | --json]]\n"
    "Shows what the last batch changed (a 'set', 'rename --apply' or 'import\n"
    "--apply' of this program, a validation or a rename of the window) and what\n"
    "undoing it would do. Captions get back the metadata they had, byte for byte;\n"
    "renamed photos get back their old names. A photo that is no longer as the\n"
    "batch left it (another program changed it) is refused, named and left as it\n"
    "is; the others are restored. An undo is a batch of its own: undoing again\n"
    "redoes. A batch cut short (the program was killed) is rolled back. Exit\n"
    "status 1 when a photo was refused or failed.\n"
    "\n"
    "  --apply         undo the last batch\n"
    "  --list          the recent batches, newest first\n"
    "  --tsv | --json  the list for scripts\n";

const char* const kImportHelp =
    "Usage: lumitag-cli import [--apply] FILE\n"
    "Reads captions from FILE, as 'list --tsv' writes it or as CSV with the same\n"
    "columns (file, description, comment, date, artist; a spreadsheet's CSV with\n"
    "quotes, commas or semicolons, and line ends inside cells). Paths are taken\n"
    "relative to FILE's folder. Without --apply, shows for each photo every field\n"
    "that would change; with --apply writes them as 'set' does, as one batch that\n"
    "'undo' can take back. An empty cell removes the field. Missing photos and\n"
    "unknown columns are reported; a file in the wrong form is refused with its\n"
    "line number and nothing is written.\n"
    "Exit status: 1 when a photo is missing or failed, 2 when FILE is refused.\n"
    "\n"
    "  --apply   write the changes\n";

const char* const kShiftHelp =
    "Usage: lumitag-cli shift --by OFFSET [--camera TEXT] [--zone +HH:MM] [--apply] FILE|FOLDER...\n"
    "Moves DateTimeOriginal, DateTimeDigitized and DateTime of every photo named\n"
    "(a FOLDER gives the photos directly inside it) by OFFSET, and the XMP and\n"
    "IPTC dates that mirror them; sub-seconds and time zones stay as they are.\n"
    "Without --apply, shows each photo's date and new date and writes nothing.\n"
    "With --apply, writes them as 'set' does, as one batch that 'undo' takes back.\n"
    "A photo without a date is left alone and named. A shift that would take a\n"
    "date out of years 1 to 9999, or a photo given twice, is refused and nothing\n"
    "is written.\n"
    "\n"
    "  --by OFFSET     [+|-][D ]H:MM[:SS]: '+1:00' one hour forward, '-2 0:30' two\n"
    "                  days and thirty minutes back\n"
    "  --camera TEXT   only photos whose Make or Model contains TEXT\n"
    "  --zone +HH:MM   also set the time zone of the dates, from -14:00 to +14:00\n"
    "  --apply         write the new dates\n"
    "  --tsv | --json  for scripts: columns file, date, new_date, zone, status\n";

const char* const kDateFromNameHelp =
    "Usage: lumitag-cli date-from-name [--force] [--apply] FILE|FOLDER...\n"
    "Gives photos without an EXIF date (all of them with --force) the date their\n"
    "file name holds, as 'set --date' writes it: IMG_20190704_153012,\n"
    "PXL_20230101_120000123, IMG-20190704-WA0001 (a date alone is midnight),\n"
    "Screenshot_2019-07-04-15-30-12, '2019-07-04 15.30.12', 20190704_153012, and\n"
    "names such as '2019-07-04.01.Caption' that Lumitag's rename gives.\n"
    "Without --apply, shows each proposal and writes nothing. A name that holds\n"
    "no date, or a photo given twice, is refused and nothing is written.\n"
    "\n"
    "  --force         also replace the dates photos have\n"
    "  --apply         write the dates\n"
    "  --tsv | --json  for scripts: columns file, date, new_date, zone, status\n";

// `takesValue` decides whether the option consumes the text after "=" or the next argument.
struct OptionDefinition {
    std::string_view name;
    bool takesValue;
};

// `options` is the full set `ParseArguments` accepts for the command. `help` is returned as is.
struct CommandDefinition {
    std::string_view name;
    const char* help;
    std::vector<OptionDefinition> options;
};

const std::vector<CommandDefinition>& Commands()
{
    // Built once, on first use. "trace" has no options, so any option other than `--help` is
    // refused for it.
    static const std::vector<CommandDefinition> commands = {
        {"list", kListHelp, {{"--recursive", false}, {"--tsv", false}, {"--json", false}}},
        {"show", kShowHelp, {{"--tsv", false}, {"--json", false}}},
        {"set", kSetHelp,
         {{"--description", true}, {"--comment", true}, {"--artist", true}, {"--date", true}, {"--file-date", false},
          {"--zone", true}}},
        {"rename", kRenameHelp,
         {{"--pattern", true}, {"--recursive", false}, {"--start", true}, {"--fold-accents", false},
          {"--keep-accents", false}, {"--underscores", false}, {"--keep-spaces", false}, {"--language", true},
          {"--apply", false}, {"--tsv", false}, {"--json", false}}},
        {"trace", kTraceHelp, {}},
        {"undo", kUndoHelp, {{"--apply", false}, {"--list", false}, {"--tsv", false}, {"--json", false}}},
        {"import", kImportHelp, {{"--apply", false}}},
        {"shift", kShiftHelp,
         {{"--by", true}, {"--camera", true}, {"--zone", true}, {"--apply", false}, {"--tsv", false}, {"--json", false}}},
        {"date-from-name", kDateFromNameHelp, {{"--force", false}, {"--apply", false}, {"--tsv", false}, {"--json", false}}},
    };
    return commands;
}

// The options and operands of one command; a later option replaces an
// earlier one of the same name.
struct ParsedArguments {
    // `std::less<>` allows lookup by `string_view` without building a string. A flag is stored
    // with an empty value, so `has`, not `value`, tells whether a flag was given.
    std::map<std::string, std::string, std::less<>> options;
    std::vector<std::string> operands;
    bool help = false;

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
    // Null when the option is absent. For `--date ''` it points to an empty string, which callers
    // treat differently from absence.
    const std::string* value(std::string_view name) const
    {
        const auto found = options.find(name);
        return found == options.end() ? nullptr : &found->second;
    }
};

std::string SeeHelp(std::string_view command)
{
    return "; see '" + std::string(kProgram) + " " + std::string(command) + " --help'";
}

// Example: `Error("set", "nothing to set")` gives "lumitag-cli set: nothing to set; see
// 'lumitag-cli set --help'".
std::string Error(std::string_view command, const std::string& text)
{
    return std::string(kProgram) + " " + std::string(command) + ": " + text + SeeHelp(command);
}

const OptionDefinition* FindOption(const CommandDefinition& command, std::string_view name)
{
    for (const auto& option : command.options)
        if (option.name == name)
            return &option;
    return nullptr;
}

// Options may stand anywhere before "--"; an option's value is the text
// after "=" or the next argument, whatever it looks like ("--date ''").
std::string ParseArguments(const CommandDefinition& command, const std::vector<std::string>& arguments,
                           ParsedArguments& parsed)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Any word after "--", a lone "-" and any word without a leading '-' become operands.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Help is only noted and parsing goes on, so an unknown option later in the line is still
        // an error.
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
            continue;
        }
        // The name is the text before the first "=": "--start=5" gives name "--start" and value
        // "5".
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        // Single-dash words other than "-h", such as "-5", are never looked up and are reported as
        // unknown options.
        const OptionDefinition* option = name.starts_with("--") ? FindOption(command, name) : nullptr;
        if (!option)
            return Error(command.name, "unknown option '" + name + "'");
        if (!option->takesValue) {
            if (equals != std::string::npos)
                return Error(command.name, "option '" + name + "' takes no value");
            // `operator[]` inserts an empty value, so giving a flag twice changes nothing.
            parsed.options[name];
        } else if (equals != std::string::npos) {
            parsed.options[name] = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // `++i` consumes the next argument whatever it is. So "--by -1:00" gives the value
            // "-1:00" instead of an option, and "--date" followed by "--" takes "--" as the date.
            parsed.options[name] = arguments[++i];
        } else {
            return Error(command.name, "option '" + name + "' needs a value");
        }
    }
    // An empty string means success; every caller tests `empty()`.
    return {};
}

std::string CheckExclusive(const CommandDefinition& command, const ParsedArguments& parsed, std::string_view a,
                           std::string_view b)
{
    if (parsed.has(a) && parsed.has(b))
        return Error(command.name, "give either '" + std::string(a) + "' or '" + std::string(b) + "'");
    return {};
}

// With `many` false, exactly one operand is taken. Example: "list A B" gives "only one folder is
// taken, not 'B'".
std::string CheckOperands(const CommandDefinition& command, const ParsedArguments& parsed, const char* what,
                          bool many)
{
    if (parsed.operands.empty())
        return Error(command.name, std::string("a ") + what + " is needed");
    if (!many && parsed.operands.size() > 1)
        return Error(command.name, std::string("only one ") + what + " is taken, not '" + parsed.operands[1] + "'");
    return {};
}

OutputFormat FormatOf(const ParsedArguments& parsed)
{
    // `--json` would win over `--tsv`, but `ParseCommandLine` refuses both together before any
    // builder runs. With neither, the plain table is used.
    if (parsed.has("--json"))
        return OutputFormat::Json;
    return parsed.has("--tsv") ? OutputFormat::Tsv : OutputFormat::Table;
}

// Empty when neither option is given, leaving the default to the request's consumer. The rename
// builder refuses both together before calling this.
std::optional<bool> ChoiceOf(const ParsedArguments& parsed, std::string_view yes, std::string_view no)
{
    if (parsed.has(yes))
        return true;
    if (parsed.has(no))
        return false;
    return std::nullopt;
}

using Builder = std::string (*)(const CommandDefinition&, const ParsedArguments&, Request&);

std::string BuildList(const CommandDefinition& command, const ParsedArguments& parsed, Request& request)
{
    if (auto error = CheckOperands(command, parsed, "folder", false); !error.empty())
        return error;
    request = ListRequest{parsed.operands[0], parsed.has("--recursive"), FormatOf(parsed)};
    return {};
}

std::string BuildShow(const CommandDefinition& command, const ParsedArguments& parsed, Request& request)
{
    if (auto error = CheckOperands(command, parsed, "file", true); !error.empty())
        return error;
    request = ShowRequest{parsed.operands, FormatOf(parsed)};
    return {};
}

// Without `--zone`, `zone` is left as it was. A text that `ParseZoneOffset` rejects is an error.
std::string ZoneOption(const CommandDefinition& command, const ParsedArguments& parsed, std::optional<int>& zone)
{
    const std::string* text = parsed.value("--zone");
    if (!text)
        return {};
    zone = ParseZoneOffset(*text);
    if (!zone)
        return Error(command.name, "'" + *text + "' is no time zone; write it +HH:MM or -HH:MM, from -14:00 to +14:00");
    return {};
}

// The operands and output choices that every date command takes.
std::string FinishDates(const CommandDefinition& command, const ParsedArguments& parsed, DatesRequest& dates,
                        Request& request)
{
    // Operands are checked after the command's own options, so a bad option value is reported
    // before a missing file.
    if (auto error = CheckOperands(command, parsed, "file or folder", true); !error.empty())
        return error;
    dates.operands = parsed.operands;
    dates.apply = parsed.has("--apply");
    dates.format = FormatOf(parsed);
    request = std::move(dates);
    return {};
}

std::string BuildShift(const CommandDefinition& command, const ParsedArguments& parsed, Request& request)
{
    DatesRequest dates;
    dates.command = "shift";
    const std::string* by = parsed.value("--by");
    // `--by` is required for "shift"; a missing or unparsable offset stops here.
    if (!by)
        return Error(command.name, "an offset is needed (--by)");
    dates.change.shift = ParseDateOffset(*by);
    if (!dates.change.shift)
        return Error(command.name, "'" + *by + "' is no offset; write it [+|-][D ]H:MM[:SS], such as +1:00 or '-2 0:30'");
    if (const std::string* camera = parsed.value("--camera")) {
        // A `--camera` given with an empty text is refused, not ignored.
        if (camera->empty())
            return Error(command.name, "the camera text is empty");
        dates.change.cameraText = *camera;
    }
    if (auto error = ZoneOption(command, parsed, dates.change.zone); !error.empty())
        return error;
    return FinishDates(command, parsed, dates, request);
}

std::string BuildDateFromName(const CommandDefinition& command, const ParsedArguments& parsed, Request& request)
{
    // "date-from-name" has no option values to check; only `--force` and the shared date options
    // apply.
    DatesRequest dates;
    dates.command = "date-from-name";
    dates.change.fromName = true;
    dates.change.force = parsed.has("--force");
    return FinishDates(command, parsed, dates, request);
}

std::string BuildSet(const CommandDefinition& command, const ParsedArguments& parsed, Request& request)
{
    SetRequest set;
    // An absent option leaves its field empty, so that field is not changed. An empty text is kept
    // as an empty value, which removes the tag.
    auto text = [&](std::string_view name) -> std::optional<std::string> {
        const std::string* value = parsed.value(name);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    set.edits.imageDescription = text("--description");
    set.edits.userComment = text("--comment");
    set.edits.artist = text("--artist");
    // Raw bytes would reach EXIF and IPTC as they are and empty XMP's texts.
    for (const char* option : {"--description", "--comment", "--artist"})
        if (const std::string* value = parsed.value(option); value && !kivUtil::IsValidUtf8(*value))
            return Error(command.name, std::string("the text of ") + option + " is not valid UTF-8 ('" +
                                           kivUtil::utf8::EscapeInvalidBytes(*value) + "'); nothing was written");
    if (const std::string* date = parsed.value("--date")) {
        if (date->empty()) {
            // The outer optional set with an empty inner value means "remove the dates", unlike an
            // absent `--date`, which leaves them.
            set.edits.date.emplace(std::nullopt);
        } else if (const auto parts = ParseDateArgument(*date)) {
            set.edits.date.emplace(*parts);
        } else {
            return Error(command.name, "'" + *date + "' is no date; write it like " +
                                           TypedDateExamples().toStdString());
        }
    }
    if (auto error = ZoneOption(command, parsed, set.edits.zone); !error.empty())
        return error;
    set.fileDate = parsed.has("--file-date");
    // Checked before the operands, so "set FILE" alone reports "nothing to set" instead of
    // accepting the file.
    if (!set.edits.any() && !set.fileDate)
        return Error(command.name,
                     "nothing to set: give --description, --comment, --artist, --date, --zone or --file-date");
    if (auto error = CheckOperands(command, parsed, "file", true); !error.empty())
        return error;
    set.files = parsed.operands;
    request = std::move(set);
    return {};
}

std::string BuildRename(const CommandDefinition& command, const ParsedArguments& parsed, Request& request)
{
    // The three pairs are refused when both are given. `--tsv` and `--json` were already checked
    // in `ParseCommandLine`, so the third pair cannot fail here.
    for (const auto& [a, b] : std::array<std::pair<std::string_view, std::string_view>, 3>{
             {{"--fold-accents", "--keep-accents"}, {"--underscores", "--keep-spaces"}, {"--tsv", "--json"}}})
        if (auto error = CheckExclusive(command, parsed, a, b); !error.empty())
            return error;
    RenameRequest rename;
    const std::string* pattern = parsed.value("--pattern");
    if (!pattern)
        return Error(command.name, "a pattern is needed (--pattern)");
    rename.pattern = *pattern;
    if (const std::string* start = parsed.value("--start")) {
        // A `--start` that `ParseStartIndex` rejects is reported with `NotAnIntegerMessage`.
        // Without `--start`, the request's own default is kept.
        const auto index = ParseStartIndex(*start);
        if (!index)
            return Error(command.name, NotAnIntegerMessage(*start));
        rename.startIndex = *index;
    }
    if (const std::string* language = parsed.value("--language")) {
        if (*language != "en" && *language != "fr")
            return Error(command.name, "the language is 'en' or 'fr', not '" + *language + "'");
        // "fr" gives 1 and "en" gives 0. Without `--language`, `rename.language` keeps its
        // default.
        rename.language = *language == "fr" ? 1 : 0;
    }
    rename.foldAccents = ChoiceOf(parsed, "--fold-accents", "--keep-accents");
    rename.spacesToUnderscores = ChoiceOf(parsed, "--underscores", "--keep-spaces");
    rename.recursive = parsed.has("--recursive");
    rename.apply = parsed.has("--apply");
    rename.format = FormatOf(parsed);
    if (auto error = CheckOperands(command, parsed, "folder", false); !error.empty())
        return error;
    rename.folder = parsed.operands[0];
    request = std::move(rename);
    return {};
}

std::string BuildTrace(const CommandDefinition& command, const ParsedArguments& parsed, Request& request)
{
    if (auto error = CheckOperands(command, parsed, "file", false); !error.empty())
        return error;
    request = TraceRequest{parsed.operands[0]};
    return {};
}

std::string BuildUndo(const CommandDefinition& command, const ParsedArguments& parsed, Request& request)
{
    // `--apply` and `--list` clash. The output format is filled in either case, though the help
    // text ties it to `--list`.
    if (auto error = CheckExclusive(command, parsed, "--apply", "--list"); !error.empty())
        return error;
    if (!parsed.operands.empty())
        return Error(command.name, "takes no operand, not '" + parsed.operands[0] + "'");
    request = UndoRequest{parsed.has("--apply"), parsed.has("--list"), FormatOf(parsed)};
    return {};
}

std::string BuildImport(const CommandDefinition& command, const ParsedArguments& parsed, Request& request)
{
    if (auto error = CheckOperands(command, parsed, "file", false); !error.empty())
        return error;
    request = ImportRequest{parsed.operands[0], parsed.has("--apply")};
    return {};
}

// Any name without its own branch falls to `BuildTrace`. `ParseCommandLine` passes only names from
// `Commands()`, where "trace" is the only such name.
Builder BuilderOf(std::string_view command)
{
    if (command == "undo")
        return BuildUndo;
    if (command == "import")
        return BuildImport;
    if (command == "list")
        return BuildList;
    if (command == "show")
        return BuildShow;
    if (command == "set")
        return BuildSet;
    if (command == "shift")
        return BuildShift;
    if (command == "date-from-name")
        return BuildDateFromName;
    if (command == "rename")
        return BuildRename;
    return BuildTrace;
}

}  // namespace

// Order of checks: an empty line, global help and version, the command name, options, the
// command's `--help`, the `--tsv`/`--json` clash, then the builder. The first failure is the only
// one reported.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments)
{
    ParseResult result;
    if (arguments.empty()) {
        result.error = std::string(kProgram) + ": a command is needed; see '" + kProgram + " --help'";
        return result;
    }
    const std::string& first = arguments[0];
    // "help" works only as the first word: in "list help", "help" is a folder operand.
    if (first == "--help" || first == "-h" || first == "help") {
        result.request = TextRequest{kProgramHelp};
        return result;
    }
    if (first == "--version") {
        result.request = TextRequest{std::string(kProgram) + " " + LUMITAG_VERSION + "\n"};
        return result;
    }
    const CommandDefinition* command = nullptr;
    // The loop keeps the last match; the names in the table differ, so there is at most one.
    for (const auto& definition : Commands())
        if (definition.name == first)
            command = &definition;
    if (!command) {
        result.error = std::string(kProgram) + ": unknown command '" + first + "'; see '" + kProgram + " --help'";
        return result;
    }
    ParsedArguments parsed;
    // The command word is dropped, so operands begin with the first argument after it.
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (std::string error = ParseArguments(*command, rest, parsed); !error.empty()) {
        result.error = error;
        return result;
    }
    // Help is given only after option parsing succeeds, so "set --bogus --help" reports the
    // unknown option. Operand and value checks live in the builders, so "set --help" alone still
    // prints help.
    if (parsed.help) {
        result.request = TextRequest{command->help};
        return result;
    }
    // Checked for every command. For a command without these options, `ParseArguments` has already
    // refused them as unknown.
    if (std::string error = CheckExclusive(*command, parsed, "--tsv", "--json"); !error.empty()) {
        result.error = error;
        return result;
    }
    Request request;
    if (std::string error = BuilderOf(command->name)(*command, parsed, request); !error.empty()) {
        result.error = error;
        return result;
    }
    result.request = std::move(request);
    return result;
}

// The text is read as a typed date, like the window's date field, then split into its parts. It is
// empty when the text is not understood.
std::optional<DateTimeParts> ParseDateArgument(const std::string& text)
{
    const auto value = ParseTypedDate(QString::fromStdString(text));
    if (!value)
        return std::nullopt;
    return DecodeDateTime(*value);
}

}  // namespace lumitag::cli
