/*
 * Reads freedesktop desktop entry files and turns them into commands that launch an editor on a
 * photo. ReadDesktopEntry collects Exec, Name, Icon and Path from the [Desktop Entry] group.
 * ExpandExec splits Exec with SplitExecValue, which first undoes string-value escapes and then
 * applies Exec quoting, and expands field codes through ExpandArgument. EditorLaunchCommand
 * chooses between a desktop file and a plain program, and ResolvedProgram accepts only executable
 * files, searching PATH for bare names.
 */
#include "util/DesktopEntry.h"
#include "util/kivUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace kivUtil {

namespace {

// The escapes of a string value; any other backslash is kept for the Exec
// quoting to read.
std::string UnescapeStringValue(const std::string& value)
{
    // A lone backslash at the end is kept, and an unknown escape keeps both characters, so a
    // backslash before a quote reaches the Exec quoting step intact. For example \s becomes a
    // space and a doubled backslash becomes one.
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += next;
        }
    }
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string FileUrl(const std::string& path)
{
    // Builds a file URL with reserved and non-ASCII characters percent-encoded, for the %u and %U
    // codes.
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

// Appends one argument with its field codes expanded; an argument that held
// nothing but deprecated codes, or %i without an icon, is left out.
void ExpandArgument(const std::string& argument, const TDesktopEntry& entry, const std::string& file,
                    std::vector<std::string>& out, bool& fileUsed)
{
    // %i standing alone becomes two arguments, --icon and the icon name, or nothing when the entry
    // has no icon.
    if (argument == "%i") {
        if (!entry.icon.empty()) {
            out.push_back("--icon");
            out.push_back(entry.icon);
        }
        return;
    }
    std::string expanded;
    // onlyDropped stays true only when every character belonged to a removed code, so %d alone
    // vanishes while x%d becomes x. An empty argument starts as false and is therefore kept.
    bool onlyDropped = !argument.empty();
    for (std::size_t i = 0; i < argument.size(); ++i) {
        // A % at the end of an argument has no code after it and is kept as a character.
        if (argument[i] != '%' || i + 1 == argument.size()) {
            expanded += argument[i];
            onlyDropped = false;
            continue;
        }
        const char code = argument[++i];
        switch (code) {
        case 'f':
        // Every file code inserts the same single file, and fileUsed tells ExpandExec not to
        // append that file again.
        case 'F': expanded += file; fileUsed = true; break;
        case 'u':
        case 'U': expanded += FileUrl(file); fileUsed = true; break;
        case 'c': expanded += entry.name; break;
        case 'k': expanded += entry.path; break;
        case '%': expanded += '%'; break;
        // continue skips the reset of onlyDropped, so a removed code by itself does not make the
        // argument count.
        default: continue;  // deprecated or unknown: removed
        }
        onlyDropped = false;
    }
    if (!onlyDropped)
        out.push_back(expanded);
}

}  // namespace

std::vector<std::string> SplitExecValue(const std::string& exec)
{
    const std::string text = UnescapeStringValue(exec);
    std::vector<std::string> arguments;
    std::size_t pos = 0;
    for (;;) {
        // Blanks are space, tab and newline. Inside double quotes blanks belong to the argument,
        // and a backslash takes the next character literally.
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        if (pos == text.size())
            return arguments;
        std::string argument;
        bool quoted = false;
        for (; pos < text.size() && (quoted || !IsBlank(text[pos])); ++pos) {
            const char c = text[pos];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\' && quoted && pos + 1 < text.size()) {
                argument += text[++pos];
            } else {
                argument += c;
            }
        }
        // An unclosed quote makes the whole value invalid, reported as an empty list, the same
        // result an empty value gives.
        if (quoted)
            return {};
        arguments.push_back(argument);
    }
}

bool IsFieldCode(const std::string& argument)
{
    // Matches only an argument that is exactly a two-character code; a code inside a longer
    // argument does not match.
    return argument.size() == 2 && argument[0] == '%' &&
           std::string("fFuUickdDnNvm").find(argument[1]) != std::string::npos;
}

bool ReadDesktopEntry(const std::string& path, TDesktopEntry& entry)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Resetting the entry keeps values from an earlier call out of this one; the first field takes
    // the file path, which %k inserts.
    entry = TDesktopEntry{path, {}, {}, {}, {}};
    bool inMainGroup = false;
    while (!file.atEnd()) {
        // Lines are trimmed, and a group header switches inMainGroup. Keys count only inside
        // [Desktop Entry], lines without = are skipped, a repeated key keeps its last value, and
        // localized keys such as Name[fr] do not match.
        const std::string line = file.readLine().trimmed().toStdString();
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos)
            continue;
        const std::string key = TrimBlanks(line.substr(0, equals));
        const std::string value = TrimBlanks(line.substr(equals + 1));
        if (key == "Exec")
            entry.exec = value;
        else if (key == "Name")
            entry.name = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "Path")
            entry.workingFolder = value;
    }
    // An entry without Exec cannot be launched, so it counts as a failure even though the file
    // opened.
    return !entry.exec.empty();
}

std::vector<std::string> ExpandExec(const TDesktopEntry& entry, const std::string& file)
{
    std::vector<std::string> command;
    bool fileUsed = false;
    for (const auto& argument : SplitExecValue(entry.exec))
        ExpandArgument(argument, entry, file, command, fileUsed);
    // When expansion leaves nothing to run, no command is returned, rather than the file alone.
    if (command.empty())
        return {};
    // When Exec has no file code, the photo is added as the last argument so the program still
    // receives it.
    if (!fileUsed)
        command.push_back(file);
    return command;
}

std::string ResolvedProgram(const std::string& program)
{
    if (program.empty())
        return {};
    const QString name = QString::fromStdString(program);
    // A name without a slash is searched on PATH; a name with one is checked as written, relative
    // to the current folder when it is not absolute.
    const QString path = program.find('/') == std::string::npos ? QStandardPaths::findExecutable(name) : name;
    const QFileInfo file(path);
    return !path.isEmpty() && file.isFile() && file.isExecutable() ? path.toStdString() : std::string();
}

TLaunchCommand EditorLaunchCommand(const std::string& editor, const std::string& photoPath)
{
    // The command runs in the photo's folder, so a plain program receives the bare file name, and
    // a name starting with - is prefixed with ./ so it is not read as an option. An empty command
    // together with the folder means no editor can be used.
    const std::string folder = FolderPart(photoPath);
    const std::string fileName = photoPath.substr(folder.size());
    if (editor.empty())
        return {{}, folder};

    const std::string suffix = ".desktop";
    // Only a name longer than the suffix that ends in .desktop is read as a desktop file; a
    // desktop file's Path value replaces the photo's folder, and its command receives the full
    // photo path.
    if (editor.size() > suffix.size() && editor.compare(editor.size() - suffix.size(), suffix.size(), suffix) == 0) {
        TDesktopEntry entry;
        if (!ReadDesktopEntry(editor, entry))
            return {{}, folder};
        return {ExpandExec(entry, photoPath), entry.workingFolder.empty() ? folder : entry.workingFolder};
    }
    return {{editor, fileName.starts_with('-') ? "./" + fileName : fileName}, folder};
}

}  // namespace kivUtil
