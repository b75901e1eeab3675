/*
 * Reads and rewrites single keys of INI files while keeping every other byte. The content is split
 * into lines that keep their own endings. Find locates the section header, the key line and the
 * section's last non-blank line, and a write edits that list of lines and joins it back. Reading
 * goes through ReadWholeFile, which admits only small regular files. Writing resolves a symbolic
 * link, keeps the existing permission bits and replaces the target through a temporary file and
 * rename.
 */
#include "util/IniFile.h"
#include "util/PosixFile.h"
#include "util/kivUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kivUtil {

namespace {

// The blanks EncodeValue looks for at a value's edges; a value that begins or ends with one gets
// quotes so that the reader's trimming leaves it whole.
constexpr const char* kBlanks = " \t";

// One line with its ending kept apart, so that JoinLines gives back the original bytes for every
// line that was not edited.
struct Line {
    std::string text;    // without its line end
    std::string ending;  // "\n", "\r\n" or "" for a last line without one
};

// Splits at each "\n" and takes a "\r" just before it into the ending. For example "a\r\nb" gives
// {"a", "\r\n"} and {"b", ""}, and "a\n" gives one line with no empty line after it. Empty content
// gives no lines.
std::vector<Line> SplitLines(const std::string& content)
{
    std::vector<Line> lines;
    for (std::size_t start = 0; start < content.size();) {
        const std::size_t newline = content.find('\n', start);
        const std::size_t end = newline == std::string::npos ? content.size() : newline;
        const bool crlf = end > start && content[end - 1] == '\r';
        Line line;
        line.text = content.substr(start, end - start - (crlf ? 1 : 0));
        line.ending = newline == std::string::npos ? "" : (crlf ? "\r\n" : "\n");
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The reverse of SplitLines: each text followed by its own ending.
std::string JoinLines(const std::vector<Line>& lines)
{
    std::string content;
    for (const Line& line : lines)
        content.append(line.text).append(line.ending);
    return content;
}

// The line's text as the parser sees it: trimmed, a UTF-8 byte order mark
// at the start of the file left out.
std::string ParsedText(const std::vector<Line>& lines, std::size_t index)
{
    const std::string& text = lines[index].text;
    // Only the first line can carry the mark, so a header at the very start of a file written with
    // a BOM is still found.
    if (index == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return kivUtil::TrimBlanks(text.substr(3));
    return kivUtil::TrimBlanks(text);
}

bool IsComment(const std::string& parsed) { return !parsed.empty() && (parsed[0] == ';' || parsed[0] == '#'); }

// The section name of a header line "[name]", or nothing.
std::optional<std::string> SectionOf(const std::string& parsed)
{
    // Any line that starts with "[" is a header. The name runs to the first "]", or to the end of
    // the line when there is none, and is trimmed: "[ View ] x" gives "View".
    if (parsed.empty() || parsed[0] != '[')
        return std::nullopt;
    const std::size_t close = parsed.find(']');
    return kivUtil::TrimBlanks(parsed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// The key of a "key=value" line, or nothing.
std::optional<std::string> KeyOf(const std::string& parsed)
{
    // The key runs to the first "=", so a value may hold more "=" signs. Comments and headers
    // never count as keys, even when they contain one.
    const std::size_t equals = parsed.find('=');
    if (parsed.empty() || IsComment(parsed) || parsed[0] == '[' || equals == std::string::npos)
        return std::nullopt;
    return kivUtil::TrimBlanks(parsed.substr(0, equals));
}

// What Find reports: header and keyLine stay empty when the section or the key is absent, and
// lastFilledLine is meaningful only once header is set.
struct Location {
    std::optional<std::size_t> header;     // the section's header line
    std::optional<std::size_t> keyLine;    // the key's line in that section
    std::size_t lastFilledLine = 0;        // the section's last non-blank line
};

// Ignores everything before the first header that matches section ignoring case, and stops at the
// next header. Only the first section of that name is searched, and keys above every header are
// never matched. lastFilledLine follows non-blank lines, comments included: for "[a]", "x=1", "",
// "[b]" it is 1, so a new key goes in at index 2, before the blank line.
Location Find(const std::vector<Line>& lines, const std::string& section, const std::string& key)
{
    Location found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string parsed = ParsedText(lines, i);
        if (const auto name = SectionOf(parsed)) {
            if (found.header)
                break;
            if (kivUtil::EqualIgnoringCase(*name, section))
                found.header = found.lastFilledLine = i;
            continue;
        }
        if (!found.header)
            continue;
        if (!parsed.empty())
            found.lastFilledLine = i;
        const auto name = KeyOf(parsed);
        if (name && kivUtil::EqualIgnoringCase(*name, key)) {
            found.keyLine = i;
            break;
        }
    }
    return found;
}

// Trims blanks, then removes one pair of wrapping quotes: a stored pair of quotes with nothing
// between them gives "". A lone quote character is shorter than two, so it stays.
std::string DecodeValue(const std::string& stored)
{
    const std::string value = kivUtil::TrimBlanks(stored);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// Quotes a value just when DecodeValue would otherwise change it. A value with a leading blank is
// stored inside quotes. A value that is itself "x" with its quotes is stored as ""x"", and since
// only one pair is removed it reads back as "x".
std::string EncodeValue(const std::string& value)
{
    const bool blankAtEdge = !value.empty() && (std::string(kBlanks).find(value.front()) != std::string::npos ||
                                                std::string(kBlanks).find(value.back()) != std::string::npos);
    const bool wrappedInQuotes = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return blankAtEdge || wrappedInQuotes ? '"' + value + '"' : value;
}

bool FitsOnOneLine(const std::string& text)
{
    // The three-byte string holds CR, LF and NUL; a plain literal would stop at its NUL.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Rejects names that would read back as something else: a "]" would end the section name early, an
// "=" would split the key there, and a key starting with "[", ";" or "#" would parse as a header
// or a comment. Both names must also be non-empty after trimming.
bool ValidNames(const std::string& section, const std::string& key)
{
    const std::string trimmedKey = kivUtil::TrimBlanks(key);
    return FitsOnOneLine(section) && FitsOnOneLine(key) && !kivUtil::TrimBlanks(section).empty() &&
           section.find(']') == std::string::npos && !trimmedKey.empty() && key.find('=') == std::string::npos &&
           trimmedKey[0] != '[' && !IsComment(trimmedKey);
}

enum class ReadResult { Ok, Missing, Unusable, Failed };

// An INI file is a small regular file. Anything else (a FIFO, a device, a
// link to /dev/zero, a file of megabytes) is not read at all: opened
// without blocking, checked, and read up to the limit.
constexpr std::size_t kMaxIniBytes = 1024 * 1024;

// Missing is reported only for ENOENT, which lets a write create the file. Non-regular or
// oversized files are Unusable, and other errors such as denied access are Failed. O_NONBLOCK
// keeps the open of a FIFO from waiting for a writer.
ReadResult ReadWholeFile(const std::string& path, std::string& content)
{
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kMaxIniBytes)) {
        ::close(fd);
        return ReadResult::Unusable;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        // The limit is checked again while reading, since the file can grow after fstat.
        if (n < 0 || content.size() + static_cast<std::size_t>(n) > kMaxIniBytes) {
            ::close(fd);
            return n < 0 ? ReadResult::Failed : ReadResult::Unusable;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

// The file that a write replaces: the final target of a symbolic link.
std::string TargetOf(const std::string& path)
{
    char resolved[PATH_MAX];
    struct stat info {};
    // realpath resolves every link in a chain, so the rename replaces the file that a link points
    // to and not the link itself. A path that is not a link, or whose target cannot be resolved,
    // is used as given.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

// Creates each prefix that ends before a "/", with the search starting at index 1 so the root "/"
// is skipped: "/a/b/" gives mkdir "/a", then "/a/b". A folder that already exists is accepted.
bool MakeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Writes content to a temporary file beside target and renames it over
// target; on any failure target is untouched and the temporary file gone.
bool ReplaceAtomically(const std::string& target, const std::string& content, mode_t mode)
{
    const std::string folder = kivUtil::FolderPart(target);
    const std::string name = target.substr(folder.size());
    if (!folder.empty() && !MakeFolders(folder))
        return false;
    // The temporary file stays in the target's folder so that the rename does not cross file
    // systems. A target with no folder part gets its temporary file in the working directory.
    std::string temporary = folder + "." + name + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file with mode 0600, so fchmod gives it the target's bits. fsync puts
    // the data on disk before the rename makes it visible.
    const bool written = posix::WriteAll(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> IniReadValue(const std::string& path, const std::string& section, const std::string& key)
{
    std::string content;
    // Every read result but Ok gives nothing, so unusable files read like missing ones.
    if (ReadWholeFile(path, content) != ReadResult::Ok)
        return std::nullopt;
    const std::vector<Line> lines = SplitLines(content);
    const Location found = Find(lines, section, key);
    if (!found.keyLine)
        return std::nullopt;
    const std::string& text = lines[*found.keyLine].text;
    // The raw text still holds the "=" that KeyOf found; a byte order mark contains none.
    return DecodeValue(text.substr(text.find('=') + 1));
}

std::string IniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& defaultValue)
{
    return IniReadValue(path, section, key).value_or(defaultValue);
}

bool IniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value)
{
    // Names and value are checked before any file access, so a rejected call touches nothing.
    if (!ValidNames(section, key) || !FitsOnOneLine(value))
        return false;
    const std::string target = TargetOf(path);
    std::string content;
    const ReadResult read = ReadWholeFile(target, content);
    // A missing file is allowed and gets created. An existing one must be readable and writable
    // before anything is changed.
    if (read == ReadResult::Failed || read == ReadResult::Unusable ||
        (read == ReadResult::Ok && ::access(target.c_str(), W_OK) != 0))
        return false;
    mode_t mode = 0644;
    struct stat info {};
    // Keeps the existing permission bits; a new file gets 0644.
    if (read == ReadResult::Ok && ::stat(target.c_str(), &info) == 0)
        mode = info.st_mode & 07777;

    std::vector<Line> lines = SplitLines(content);
    // Added lines copy the first line's ending, so a CRLF file stays CRLF; an empty file gets
    // "\n".
    const std::string ending = !lines.empty() && lines[0].ending == "\r\n" ? "\r\n" : "\n";
    const Location found = Find(lines, section, key);
    if (found.keyLine) {
        std::string& text = lines[*found.keyLine].text;
        // Keeps everything up to and including the "=", so "Key = old" becomes "Key = new" with
        // the key's spelling and spacing unchanged.
        text = text.substr(0, text.find('=') + 1) + EncodeValue(value);
    } else {
        // A last line without an ending gets one, so the added line does not run into it.
        if (!lines.empty() && lines.back().ending.empty())
            lines.back().ending = ending;
        const Line keyLine{kivUtil::TrimBlanks(key) + "=" + EncodeValue(value), ending};
        if (found.header) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(found.lastFilledLine + 1), keyLine);
        } else {
            // With no such section, a new one is appended at the end of the file.
            lines.push_back({"[" + kivUtil::TrimBlanks(section) + "]", ending});
            lines.push_back(keyLine);
        }
    }
    const std::string updated = JoinLines(lines);
    // An unchanged file is not rewritten, so it keeps its time stamps and inode.
    if (read == ReadResult::Ok && updated == content)
        return true;
    return ReplaceAtomically(target, updated, mode);
}

}  // namespace kivUtil
