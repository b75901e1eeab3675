// Desktop entries as the desktop reads them: the Exec value split into
// arguments, and the command that opens one file with an entry or with a
// plain program (the external image editor).
#pragma once

#include <string>
#include <vector>

namespace kivUtil {

// The arguments of an Exec value as written in the file: the escapes of a
// string value undone ("\\", "\s", ...), then split at blanks, an argument in
// double quotes taking ", `, $ and \ after a backslash. Field codes stay as
// they are. Empty when the value is malformed (a quote left open).
std::vector<std::string> SplitExecValue(const std::string& exec);

// The program an Exec line or an editor setting names: a path with "/" as
// it is, a bare name looked up in PATH; "" unless it is an executable file.
std::string ResolvedProgram(const std::string& program);

// True for an argument that is a field code of its own ("%f", "%U", "%i"...).
bool IsFieldCode(const std::string& argument);

// The keys of a desktop entry's main group that starting it needs; the
// values as written (unlocalised), "" when absent.
struct TDesktopEntry {
    std::string path;
    std::string exec;
    std::string name;
    std::string icon;
    std::string workingFolder;  // Path=
};

// False when the file cannot be read or has no Exec.
bool ReadDesktopEntry(const std::string& path, TDesktopEntry& entry);

// The command that opens file with the entry: %f and %F become the path, %u
// and %U its file URL, %i the icon option, %c the name, %k the entry's path,
// %% a "%"; the deprecated codes go. A command without a file code gets the
// path at its end. Empty when the Exec value is malformed or empty.
std::vector<std::string> ExpandExec(const TDesktopEntry& entry, const std::string& file);

struct TLaunchCommand {
    std::vector<std::string> arguments;  // the program first; empty: nothing to start
    std::string workingFolder;
};

// How an editor opens a photo (a full path). A path ending in ".desktop"
// names a desktop entry, started through its Exec with the photo's full
// path, in the entry's Path or else the photo's folder. Anything else is a
// program, given the photo's file name in the photo's folder (a name that
// begins with "-" gets "./" in front, so that it is never an option).
TLaunchCommand EditorLaunchCommand(const std::string& editor, const std::string& photoPath);

}  // namespace kivUtil
