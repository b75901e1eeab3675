/*
 * Linux versions of the library's folder, user and file-association helpers. User names come from
 * the passwd database through getpwuid_r, standard folders from QStandardPaths, and folder
 * listings from readdir, with links and unknown entry types resolved through stat. An associated
 * program is found in four steps: the MIME type from QMimeDatabase, the default entry id from
 * "xdg-mime query default", that entry's file among the application folders, and its Exec value.
 * Relative folders are taken from the executable's folder.
 */
#include "util/kivUtil.h"
#include "util/Utf8.h"
#include "util/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivUtil {

namespace {

// The passwd entry of the process's user, looked up without the shared
// static buffer of getpwuid.
struct PasswdEntry {
    passwd entry{};
    // Holds the strings that entry points into, so it must live as long as entry is used.
    std::vector<char> buffer;
};

std::unique_ptr<PasswdEntry> CurrentUserEntry()
{
    auto result = std::make_unique<PasswdEntry>();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf can report no limit (-1), hence the fallback size.
    result->buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd* found = nullptr;
    // Fails both on an error and when the user has no entry, in which case found stays null.
    if (getpwuid_r(getuid(), &result->entry, result->buffer.data(), result->buffer.size(), &found) != 0 || !found)
        return nullptr;
    return result;
}

std::string ExistingFolderOf(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    // An unknown location, or one that is not an existing folder, gives "".
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return {};
    return WithTrailingSlash(path.toStdString());
}

bool IsFolder(const std::string& path, unsigned char type)
{
    // DT_LNK and DT_UNKNOWN (file systems that leave d_type empty) need stat, which follows a link
    // to its target. Every other type is not a folder.
    if (type == DT_DIR)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Names of a folder's entries, "." and ".." left out; false when unreadable.
template <typename Visit>
bool ForEachEntry(const std::string& folder, Visit visit)
{
    // An empty folder means the working directory.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            visit(name, entry->d_type);
    }
    ::closedir(dir);
    return true;
}


// The byte length of the first count characters of text (an invalid byte
// counts as one character), or npos when the text is shorter.
std::size_t BytesOfCharacters(const std::string& text, std::size_t count)
{
    // For example, "éa" is three bytes and "é" takes two of them: count 1 gives 2, and count 3
    // gives npos.
    std::size_t pos = 0;
    for (; count > 0 && pos < text.size(); --count) {
        const std::size_t len = utf8::SequenceLength(text, pos);
        // A length of 0 still moves one byte on, so the loop always ends.
        pos += len ? len : 1;
    }
    return count == 0 ? pos : std::string::npos;
}

std::size_t CharacterCount(const std::string& text)
{
    std::size_t count = 0;
    utf8::ForEachCharacter(text, [&](std::size_t, std::size_t, char32_t) { ++count; });
    return count;
}

std::string MimeTypeOf(const std::string& fileOrExtension)
{
    QMimeDatabase mimes;
    const QFileInfo file(QString::fromStdString(fileOrExtension));
    // An existing file is matched by its name and content. Anything else is taken as an extension
    // and matched by name alone, so "png" is looked up as "file.png". The default type counts as
    // unknown and gives "".
    const QMimeType type = file.isFile()
        ? mimes.mimeTypeForFile(file)
        : mimes.mimeTypeForFile("file." + QString::fromStdString(fileOrExtension), QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name().toStdString() : std::string();
}

std::string DefaultDesktopEntryFor(const std::string& mimeType)
{
    const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
    if (xdgMime.isEmpty())
        return {};
    QProcess query;
    query.start(xdgMime, {"query", "default", QString::fromStdString(mimeType)});
    // Waits at most 10 seconds. On a timeout, a crash or a non-zero exit the process is killed and
    // briefly waited for, and no answer is used.
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    // Only the first line and its first ";"-separated id count: "a.desktop;b.desktop" gives
    // "a.desktop".
    const QString answer = QString::fromLocal8Bit(query.readAllStandardOutput()).section('\n', 0, 0);
    return answer.section(';', 0, 0).trimmed().toStdString();
}

// Desktop entry ids map "-" to sub-folders: "kde-foo.desktop" may be
// applications/kde/foo.desktop.
QString LocateDesktopEntry(const std::string& id)
{
    // Tries the whole id first, then turns dashes into slashes one at a time from the left:
    // "a-b-c.desktop", then "a/b-c.desktop", then "a/b/c.desktop". It gives "" once no dash is
    // left.
    QString relative = QString::fromStdString(id);
    for (;;) {
        const QString found = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, relative);
        if (!found.isEmpty())
            return found;
        const qsizetype dash = relative.indexOf('-');
        if (dash < 0)
            return {};
        relative[dash] = '/';
    }
}

// The program of a command's first argument: a path with a folder part
// when it is executable, otherwise found through PATH; "" when neither.
}  // namespace

std::string WithTrailingSlash(std::string folder)
{
    // An empty folder becomes "/".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string FolderPart(const std::string& path)
{
    // "/x/a.jpg" gives "/x/", and a name without "/" gives "".
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsExistingFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsExistingFile(const std::string& path)
{
    struct stat info {};
    // Anything but a folder counts, FIFOs and devices included. stat follows links, so a dangling
    // link is not a file.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string FullNameFromGecos(const char* gecos)
{
    if (!gecos)
        return {};
    const std::string field = gecos;
    // Keeps the first comma-separated field; a field without commas is returned whole.
    return field.substr(0, field.find(','));
}

std::string DefaultUserName()
{
    const auto user = CurrentUserEntry();
    // Falls back to the login name only when the passwd lookup fails; an entry with an empty GECOS
    // field gives "".
    return user ? FullNameFromGecos(user->entry.pw_gecos) : LoginUserName();
}

std::string LoginUserName()
{
    if (const auto user = CurrentUserEntry(); user && user->entry.pw_name)
        return user->entry.pw_name;
    char name[LOGIN_NAME_MAX + 1] = {};
    return getlogin_r(name, sizeof name) == 0 ? std::string(name) : std::string();
}

bool SystemLanguageIsFrench()
{
    // The first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides alone. "fr",
    // "fr_CA.UTF-8" and "fr@euro" count, "fri" does not, and LC_MESSAGES=en_US wins over
    // LANG=fr_FR.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        const std::string locale = value;
        return locale.compare(0, 2, "fr") == 0 && (locale.size() == 2 || std::string("_.@").find(locale[2]) != std::string::npos);
    }
    return false;
}

std::string TempFolder()
{
    return WithTrailingSlash(QDir::tempPath().toStdString());
}

std::string FindAssociatedProgram(const std::string& fileOrExtension)
{
    const std::string mimeType = MimeTypeOf(fileOrExtension);
    if (mimeType.empty())
        return {};
    const std::string entryId = DefaultDesktopEntryFor(mimeType);
    if (entryId.empty())
        return {};
    const QString entryPath = LocateDesktopEntry(entryId);
    TDesktopEntry entry;
    if (entryPath.isEmpty() || !ReadDesktopEntry(entryPath.toStdString(), entry))
        return {};
    // A program started on the file alone is named by its path; one that
    // needs more (a wrapper such as env or "flatpak run", options) is
    // started through its desktop entry.
    std::vector<std::string> command = SplitExecValue(entry.exec);
    // "viewer %F" leaves one argument and gives the path of viewer. "env X=1 viewer %f" leaves
    // three and gives the entry's own path.
    std::erase_if(command, IsFieldCode);
    const std::string program = command.empty() ? std::string() : ResolvedProgram(command.front());
    if (program.empty())
        return {};
    return command.size() == 1 ? program : entry.path;
}

std::string ProgramOfExecLine(const std::string& exec)
{
    const auto command = SplitExecValue(exec);
    // Field codes are not removed here; only the first argument is resolved.
    return command.empty() ? std::string() : ResolvedProgram(command.front());
}

std::string TrueCasePath(const std::string& path)
{
    // Corrects only the last component. Trailing slashes are set aside, the folder is listed, and
    // an entry equal to the name ignoring case replaces it unless one matches exactly.
    // "/tmp/A.JPG/" with "/tmp/a.jpg" present gives "/tmp/a.jpg/"; the root and a name without a
    // match come back unchanged.
    std::string base = path;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::size_t slash = base.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    const std::string name = base.substr(folder.size());
    if (name.empty())
        return path;
    std::string stored;
    bool exact = false;
    ForEachEntry(folder, [&](const std::string& entry, unsigned char) {
        if (entry == name)
            exact = true;
        else if (stored.empty() && EqualIgnoringCase(entry, name))
            stored = entry;
    });
    if (exact || stored.empty())
        return path;
    // path.substr(base.size()) puts back the trailing slashes that were set aside.
    return folder + stored + path.substr(base.size());
}

std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminating NUL and cuts long results to the buffer. A result that fills
    // the buffer is treated as cut off, and the working directory is used instead.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) {
        const std::string executable(buffer, static_cast<std::size_t>(n));
        // Keeps the trailing slash: "/opt/x/bin/prog" gives "/opt/x/bin/".
        return executable.substr(0, executable.rfind('/') + 1);
    }
    return WithTrailingSlash(QDir::currentPath().toStdString());
}

std::string AbsoluteFolder(const std::string& folder)
{
    // A relative folder, "" included, is taken from the program's folder.
    return WithTrailingSlash(!folder.empty() && folder.front() == '/' ? folder : ProgramFolder() + folder);
}

bool ListFolder(const std::string& folder, unsigned mask, std::vector<std::string>& entries)
{
    entries.clear();
    const std::string absolute = AbsoluteFolder(folder);
    // Entries are full paths in readdir order. A link counts as what it points to.
    return ForEachEntry(absolute, [&](const std::string& name, unsigned char type) {
        const std::string full = absolute + name;
        if (mask & (IsFolder(full, type) ? lfFolders : lfFiles))
            entries.push_back(full);
    });
}

std::size_t RootPrefixLength(const std::string& path, const std::string& root)
{
    // Takes as many characters from path as root has, and returns their byte length when they
    // equal root ignoring case. "/Photos/x.jpg" with root "/photos" gives 7. An empty root, a
    // shorter path or a mismatch gives 0.
    const std::size_t prefixBytes = BytesOfCharacters(path, CharacterCount(root));
    if (root.empty() || prefixBytes == std::string::npos)
        return 0;
    const std::string prefix = path.substr(0, prefixBytes);
    return EqualIgnoringCase(prefix, root) ? prefixBytes : 0;
}

std::string DesktopFolder() { return ExistingFolderOf(QStandardPaths::DesktopLocation); }
std::string PicturesFolder() { return ExistingFolderOf(QStandardPaths::PicturesLocation); }
// A fixed folder, not looked up.
std::string ProgramFilesFolder() { return "/usr/bin/"; }

}  // namespace kivUtil
