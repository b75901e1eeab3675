#include "app/ShellRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <unistd.h>

#include "localisation/Kivlocal.h"
#include "util/Utf8.h"
#include "util/kivUtil.h"

namespace lumitag {

namespace {

// How long the desktop database refresh may hold up the window.
constexpr int kRefreshTimeoutMs = 5000;

bool IsAsciiAlphanumeric(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One element of a file name: an element must not begin with a digit, and
// every byte but a letter or digit is written "_XX".
std::string EscapeIdElement(const std::string& element)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < element.size(); ++i) {
        const auto c = static_cast<unsigned char>(element[i]);
        const bool leadingDigit = i == 0 && c >= '0' && c <= '9';
        if (IsAsciiAlphanumeric(c) && !leadingDigit) {
            out += static_cast<char>(c);
        } else {
            out += '_';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out.empty() ? "_" : out;
}

// A key file value holds UTF-8 without control characters; tab, line feed
// and carriage return have escapes of their own.
bool CanStandInEntry(const std::string& text)
{
    bool valid = true;
    kivUtil::utf8::ForEachCharacter(text, [&](std::size_t, std::size_t, char32_t c) {
        if (c == kivUtil::utf8::InvalidByte || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            valid = false;
    });
    return valid;
}

// The escapes of a string value, applied after the Exec quoting.
std::string EscapeStringValue(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// One argument in double quotes: ", `, $ and \ take a backslash. For a
// desktop entry's Exec "%" is doubled so that it is no field code; Nemo
// splits its Exec as the shell does and has no escape for "%", so a path
// holding "%" is left to it as it is.
std::string DoubleQuoted(const std::string& argument, bool doublePercent)
{
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%' && doublePercent)
            out += '%';
        out += c;
    }
    return out + "\"";
}

// A text in single quotes for sh.
std::string SingleQuoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

const char* MimeTypeOf(ShellKey key)
{
    return key == ShellKey::Folder ? "inode/directory" : "image/jpeg";
}

std::string KdeServiceMenu(ShellKey key, const std::string& verb, const std::string& exec)
{
    const std::string name = EscapeStringValue(verb);
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "Name=" + name + "\n"
           "MimeType=" + MimeTypeOf(key) + ";\n"
           "Actions=open;\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "X-KDE-Priority=TopLevel\n"
           "X-KDE-MaxNumberOfUrls=1\n"
           "\n"
           "[Desktop Action open]\n"
           "Name=" + name + "\n"
           "Icon=" + ApplicationId() + "\n"
           "Exec=" + exec + "\n";
}

std::string FileManagerAction(ShellKey key, const std::string& verb, const std::string& exec)
{
    const std::string name = EscapeStringValue(verb);
    return "[Desktop Entry]\n"
           "Type=Action\n"
           "Name=" + name + "\n"
           "Tooltip=" + name + "\n"
           "Icon=" + ApplicationId() + "\n"
           "Profiles=open;\n"
           "\n"
           "[X-Action-Profile open]\n"
           "Name=" + name + "\n"
           "MimeTypes=" + MimeTypeOf(key) + ";\n"
           "SelectionCount==1\n"
           "Exec=" + exec + "\n";
}

std::string NemoAction(ShellKey key, const std::string& verb, const std::string& program)
{
    const std::string name = EscapeStringValue(verb);
    return "[Nemo Action]\n"
           "Active=true\n"
           "Name=" + name + "\n"
           "Comment=" + name + "\n"
           "Icon-Name=" + ApplicationId() + "\n"
           "Exec=" + EscapeStringValue(DoubleQuoted(program, false)) + " %F\n"
           "Selection=s\n" +
           (key == ShellKey::Folder ? "Extensions=dir;\n" : "Mimetypes=image/jpeg;\n");
}

// GNOME Files runs a script in the folder of the selection with the selected
// names as arguments; nothing selected stands for the folder itself. A name
// that begins with "-" must not reach the program as an option.
std::string GnomeFilesScript(const std::string& verb, const std::string& program)
{
    return "#!/bin/sh\n"
           "# " + verb + "\n"
           "file=${1:-.}\n"
           "case $file in -*) file=./$file ;; esac\n"
           "exec " + SingleQuoted(program) + " \"$file\"\n";
}

// A script's name is the verb as the menu shows it; "/" would make a folder.
std::string ScriptName(const std::string& verb)
{
    std::string name = verb;
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

bool WriteEntryFile(const ShellEntryFile& entry)
{
    const QString path = QString::fromStdString(entry.path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto bytes = QByteArray::fromStdString(entry.text);
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (entry.executable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return file.write(bytes) == bytes.size() && file.setPermissions(permissions) && file.commit();
}

bool RemoveFile(const std::string& path)
{
    const QFileInfo file(QString::fromStdString(path));
    return (!file.exists() && !file.isSymLink()) || QFile::remove(file.filePath());
}

// Asks update-desktop-database to refresh a folder's cache of entries where
// that tool is installed.
void RefreshDesktopDatabase(const QString& folder)
{
    const QString tool = QStandardPaths::findExecutable("update-desktop-database");
    if (tool.isEmpty())
        return;
    QProcess refresh;
    // Its complaints about other programs' entries are none of ours.
    refresh.setProcessChannelMode(QProcess::MergedChannels);
    refresh.setStandardOutputFile(QProcess::nullDevice());
    refresh.start(tool, {folder});
    if (!refresh.waitForFinished(kRefreshTimeoutMs)) {
        refresh.kill();
        refresh.waitForFinished(1000);
    }
}

}  // namespace

std::string ShellVerbName()
{
    return TextOfKey("_see_in") + kivUtil::ApplicationTitle();
}

std::string ShellCommandKeyPath(ShellKey key, const std::string& verb)
{
    return std::string(key == ShellKey::Folder ? "Directory" : "jpegfile") + "\\shell\\" + verb + "\\Command";
}

std::string EntryBaseName(const std::string& keyPath)
{
    std::string name = ApplicationId();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = keyPath.find('\\', start);
        name += '.' + EscapeIdElement(keyPath.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return name;
}

std::string ExecValueFor(const std::string& program)
{
    if (program.empty() || !CanStandInEntry(program))
        return {};
    return EscapeStringValue(DoubleQuoted(program, true)) + " %f";
}

std::string RunningExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<std::size_t>(n))
                                                                 : std::string();
}

ShellRegistration::ShellRegistration(std::string dataFolder, std::string program)
    : dataFolder_(kivUtil::WithTrailingSlash(std::move(dataFolder))), program_(std::move(program))
{
}

ShellRegistration ShellRegistration::ForCurrentUser()
{
    return ShellRegistration(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString(),
                             RunningExecutable());
}

std::string ShellRegistration::ServiceMenuPath(ShellKey key, const std::string& verb) const
{
    return dataFolder_ + "kio/servicemenus/" + EntryBaseName(ShellCommandKeyPath(key, verb)) + ".desktop";
}

std::vector<ShellEntryFile> ShellRegistration::EntryFiles(ShellKey key, const std::string& verb) const
{
    const std::string exec = ExecValueFor(program_);
    if (exec.empty() || verb.empty() || !CanStandInEntry(verb) || verb.find_first_of("\n\r") != std::string::npos)
        return {};
    const std::string base = EntryBaseName(ShellCommandKeyPath(key, verb));
    std::vector<ShellEntryFile> files = {
        {ServiceMenuPath(key, verb), KdeServiceMenu(key, verb, exec), true},
        {dataFolder_ + "file-manager/actions/" + base + ".desktop", FileManagerAction(key, verb, exec), false},
        {dataFolder_ + "nemo/actions/" + base + ".nemo_action", NemoAction(key, verb, program_), false},
    };
    if (key == ShellKey::Folder)
        files.push_back({dataFolder_ + "nautilus/scripts/" + ScriptName(verb), GnomeFilesScript(verb, program_), true});
    return files;
}

bool ShellRegistration::IsRegistered(const std::string& verb) const
{
    return QFileInfo::exists(QString::fromStdString(ServiceMenuPath(ShellKey::Folder, verb)));
}

bool ShellRegistration::Register(const std::string& verb) const
{
    bool allWritten = RemoveEarlierEntries();
    for (const ShellKey key : {ShellKey::Folder, ShellKey::JpegFile}) {
        const auto files = EntryFiles(key, verb);
        if (files.empty())
            allWritten = false;
        for (const auto& file : files)
            if (!WriteEntryFile(file))
                allWritten = false;
    }
    return allWritten;
}

bool ShellRegistration::Unregister(const std::string& verb) const
{
    bool allRemoved = RemoveEarlierEntries();
    // The paths do not depend on the program: the verb's entries go even
    // when the running program's path could not stand in them.
    const ShellRegistration anyProgram(dataFolder_, "/");
    for (const ShellKey key : {ShellKey::Folder, ShellKey::JpegFile})
        for (const auto& file : anyProgram.EntryFiles(key, verb))
            if (!RemoveFile(file.path))
                allRemoved = false;
    return allRemoved;
}

bool ShellRegistration::RemoveEarlierEntries() const
{
    const QString folder = QString::fromStdString(dataFolder_ + "applications/");
    const QString pattern = QString(ApplicationId()) + ".*.shell.*.desktop";
    bool allRemoved = true;
    bool removedAny = false;
    for (const QString& name : QDir(folder).entryList({pattern}, QDir::Files | QDir::System | QDir::Hidden)) {
        if (QFile::remove(folder + name))
            removedAny = true;
        else
            allRemoved = false;
    }
    if (removedAny)
        RefreshDesktopDatabase(folder);
    return allRemoved;
}

}  // namespace lumitag
