/*
 * Builds photo records from disk and provides the path helpers around them. A folder listing is
 * sorted by name, ignoring ASCII case, and filtered to ".jpg" and ".jpeg" files. `ScanFolder`
 * reads each file through one shared `Texif_stl` into a `Titem`, then stable-sorts the records by
 * date. Each record holds the EXIF texts and, depending on `Places`, the XMP and IPTC copies of
 * the two captions. Other helpers resolve user-typed folders to clean absolute paths and join
 * record names to the root folder. `VisitedFolders` keeps a device and inode set so that a
 * recursive walk never enters a folder twice.
 */
#include "catalogue/Titem.h"

#include <QDir>
#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/DateTimeValue.h"
#include "exif/Exif_stl.h"
#include "metadata/CaptionPlaces.h"
#include "util/kivUtil.h"

namespace lumitag {

// Only ASCII A to Z are lowered, so "PHOTO.JPG" and "x.JpEg" match. Bytes above 127 are left as
// they are, and "x.jpe" fails.
bool IsPhotoExtension(const std::string& path)
{
    std::string extension = kivUtil::FileExtension(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension == "jpg" || extension == "jpeg";
}

namespace {

// `mask` picks files or folders through kivUtil's `lf` flags. Sorting ignores ASCII case, so
// "b.jpg" comes after "A.jpg".
std::vector<std::string> SortedEntries(const std::string& folder, unsigned mask)
{
    std::vector<std::string> entries;
    kivUtil::ListFolder(folder, mask, entries);
    // Name order, so that listings do not depend on the file system's hash order.
    std::sort(entries.begin(), entries.end(),
              [](const std::string& a, const std::string& b) { return kivUtil::CompareIgnoringAsciiCase(a, b) < 0; });
    return entries;
}

// Text of an engine getter up to its first zero byte.
std::string UpToZero(const std::string& text)
{
    // Without a zero byte, `find` returns npos and `substr(0, npos)` keeps the whole text.
    return text.substr(0, text.find('\0'));
}

std::optional<std::string> Trimmed(const std::optional<std::string>& text)
{
    // An absent place stays absent instead of becoming an empty text, so "no value" and "empty
    // value" stay apart.
    return text ? std::optional<std::string>(kivUtil::TrimControls(*text)) : std::nullopt;
}

// XMP and IPTC copies of the two captions, when the file has any.
void ReadOtherPlaces(const Texif_stl& exif, metadata::FieldSources& description, metadata::FieldSources& artist,
                     bool parseXmp)
{
    const metadata::OtherCaptions other = metadata::ReadOtherCaptions(exif, parseXmp);
    description.xmp = Trimmed(other.xmpDescription);
    description.iptc = Trimmed(other.iptcCaption);
    artist.xmp = Trimmed(other.xmpCreator);
    artist.iptc = Trimmed(other.iptcByLine);
}

}  // namespace

// When the file cannot be read, the three shown texts are "?". `dateTime` stays 0, `hasDate` stays
// false and both source sets stay empty. The record still gets its name.
Titem::Titem(const std::string& name, const std::string& rootFolder, Texif_stl& exif, Places places) : fileName(name)
{
    if (!exif.read_jpeg(FullFileName(name, rootFolder))) {
        imageDescription = userComment = artist = "?";
        return;
    }
    // Each EXIF text is cut at its first zero byte, converted by `Utf8ToAnsi`, and then stripped
    // of control characters at its ends by `TrimControls`.
    descriptionSources.exif = kivUtil::TrimControls(kivUtil::Utf8ToAnsi(UpToZero(exif.get_image_description())));
    userComment = kivUtil::TrimControls(kivUtil::Utf8ToAnsi(UpToZero(exif.get_user_comment())));
    dateTime = GetExifDate(exif);
    hasDate = dateTime != 0;
    // Artist is trimmed, not repaired; the decoder keeps valid UTF-8 as stored
    // and only turns stray bytes into characters the window can show.
    artistSources.exif = kivUtil::TrimControls(kivUtil::Utf8ToAnsi(UpToZero(exif.get_artist())));
    // Parsing a packet costs several times the EXIF read.
    const bool parseXmp =
        places == Places::All || descriptionSources.exif.empty() || artistSources.exif.empty();
    // With `Places::All`, every packet is parsed. With `ShownOnly`, a packet is parsed only when
    // the EXIF description or artist is empty, since only then can the shown text come from XMP.
    ReadOtherPlaces(exif, descriptionSources, artistSources, parseXmp);
    // The shown texts are chosen only after all places are filled, since `Shown()` picks among
    // them.
    imageDescription = descriptionSources.Shown();
    artist = artistSources.Shown();
}

// Splits on "/", skips empty parts and ".", and pops one part for "..". Example: "/a//b/./../c"
// gives parts a, b, then a, then a and c, so the result is "/a/c/". The loop runs up to and
// including `path.size()`, so a last part without a trailing slash is kept.
std::string CleanAbsolutePath(const std::string& path)
{
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        if (part == "..") {
            // ".." at the root has nothing to pop and is dropped.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string clean = "/";
    for (const auto& part : parts)
        clean += part + "/";
    return clean;
}

// Compares the `DateOrderKey` of both dates. Records with equal keys are equivalent, and
// `ScanFolder`'s stable sort keeps them in name order.
bool Titem::operator<(const Titem& other) const
{
    return DateOrderKey(dateTime) < DateOrderKey(other.dateTime);
}

std::string RootFolderFromText(const std::string& text)
{
    if (text.empty())
        return {};
    if (text.front() == '/')
        return CleanAbsolutePath(text);
    // The bytes of the current folder as they are: a name that is not valid
    // UTF-8 must survive.
    std::string current(PATH_MAX, '\0');
    // If `getcwd` fails, the folder comes from Qt instead, going through `QString`.
    if (!getcwd(current.data(), current.size()))
        return CleanAbsolutePath(QDir::currentPath().toStdString() + "/" + text);
    current.resize(current.find('\0'));
    return CleanAbsolutePath(current + "/" + text);
}

// No separator is added, so `rootFolder` must end with "/". Example: "a/b.jpg" with "/p/" gives
// "/p/a/b.jpg".
std::string FullFileName(const std::string& name, const std::string& rootFolder)
{
    if (name.empty())
        return {};
    if (name.front() == '/')
        return name;
    return rootFolder + name;
}

// Without DateTimeOriginal, the result is 0. When `EncodeDateTime` rejects the parts read, it is
// `kNoDate`.
double GetExifDate(const Texif_stl& document)
{
    DateTimeParts parts;
    if (!document.get_date_time_original(parts.year, parts.month, parts.day, parts.hour, parts.minute,
                                         parts.second))
        return 0;
    return EncodeDateTime(parts).value_or(kNoDate);
}

// When `hasDate` is false, `dateTime` is ignored and `DateText` gets `kNoDate`.
std::string ItemDateText(const Titem& record)
{
    return DateText(record.hasDate ? record.dateTime : kNoDate).toStdString();
}

void ScanFolder(const std::string& folder, const std::string& rootFolder, Texif_stl& exif,
                std::vector<Titem>& records)
{
    // The vector is reused: old records are cleared first.
    records.clear();
    for (const auto& path : PhotoFiles(folder)) {
        // If the root prefix length is 0, the record keeps the full path as its name. Otherwise
        // the name is relative to `rootFolder`. Every file reuses the same `exif` document, which
        // each `Titem` constructor overwrites.
        const size_t prefix = kivUtil::RootPrefixLength(path, rootFolder);
        records.emplace_back(prefix > 0 ? path.substr(prefix) : path, rootFolder, exif);
    }
    // Stable, so that photos of equal date keep their name order.
    std::stable_sort(records.begin(), records.end());
}

std::vector<std::string> PhotoFiles(const std::string& folder)
{
    // Folders are never photos, whatever their name.
    std::vector<std::string> photos = SortedEntries(folder, kivUtil::lfFiles);
    photos.erase(std::remove_if(photos.begin(), photos.end(), [](const std::string& path) { return !IsPhotoExtension(path); }),
                 photos.end());
    return photos;
}

// A "/" is appended so that each result can go straight to `PhotoFiles`, `ScanFolder` or
// `SubFolders`, which expect it.
std::vector<std::string> SubFolders(const std::string& folder)
{
    std::vector<std::string> folders;
    for (const auto& path : SortedEntries(folder, kivUtil::lfFolders))
        folders.push_back(path + "/");
    return folders;
}

// `stat` follows symbolic links, so a link and its target give the same device and inode pair. A
// folder that cannot be stat'ed is not entered. A pair already seen makes `emplace` return false.
bool VisitedFolders::Enter(const std::string& folder)
{
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        return false;
    return seen_.emplace(static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino))
        .second;
}

}  // namespace lumitag
