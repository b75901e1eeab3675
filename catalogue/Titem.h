// The photo record: the summary of one JPEG file that the list shows, the
// editing workflow rebuilds after a write and the renamer expands patterns from.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "metadata/CaptionSources.h"

class Texif_stl;

namespace lumitag {

struct Titem {
    std::string fileName;          // relative to the root folder, or a full path
    double dateTime = 0;           // days since 30 December 1899; 0 = no date
    bool hasDate = false;          // dateTime != 0
    // The EXIF text, else the XMP one, else the IPTC one; "?" when EXIF is unreadable.
    std::string imageDescription;  // repaired and trimmed
    std::string artist;            // trimmed only
    std::string userComment;       // repaired and trimmed; "?" when EXIF is unreadable
    // Each place's text, trimmed. XMP and IPTC are read only when the file
    // has a packet that names a caption property or an IPTC block (and, with
    // Places::ShownOnly, XMP only when EXIF lacks a caption).
    metadata::FieldSources descriptionSources;
    metadata::FieldSources artistSources;

    // Which places are read beside EXIF: all of them, so that the sources
    // can be listed and compared, or only those a shown text falls back to
    // (an XMP packet is then parsed only when EXIF lacks a caption).
    enum class Places { All, ShownOnly };

    Titem() = default;
    // Reads the file named `fileName` (relative to `rootFolder` or full) into
    // `exif`, replacing what the document held. Never fails.
    Titem(const std::string& fileName, const std::string& rootFolder, Texif_stl& exif, Places places = Places::All);

    // By real time, undated records first (see DateOrderKey).
    bool operator<(const Titem& other) const;
};

// A folder named by the user (folder box, command line, command-line tool):
// a relative text is resolved once against the current folder, then "." and
// ".." are resolved and repeated "/" removed by the text alone, so that the
// folder's own name is its last component. The result ends with "/". Empty
// for an empty text.
std::string RootFolderFromText(const std::string& text);
// An absolute path with "." and ".." resolved and repeated "/" removed,
// ending with "/". ".." above the root stays at the root.
std::string CleanAbsolutePath(const std::string& path);

// The full path of a record's name: empty for an empty name, unchanged when
// already absolute, else appended to the root folder.
std::string FullFileName(const std::string& name, const std::string& rootFolder);

// DateTimeOriginal of a read document as a date-time value, 0 when it has none
// or it is no calendar date.
double GetExifDate(const Texif_stl& document);

// The date text the file list shows: the locale date and time, or "no date".
std::string ItemDateText(const Titem& record);

// True for a name that the list takes for a photo: ".jpg" or ".jpeg", in any case.
bool IsPhotoExtension(const std::string& path);

// The JPEG files directly inside `folder` (ending with "/"), full paths in
// name order; folders named like photos are not photos.
std::vector<std::string> PhotoFiles(const std::string& folder);

// The records of the JPEG files directly inside `folder` (ending with "/"),
// sorted by date. Entries are taken in name order; folders named like photos
// are not photos.
void ScanFolder(const std::string& folder, const std::string& rootFolder, Texif_stl& exif,
                std::vector<Titem>& records);

// The sub-folders of `folder` (each ending with "/") in name order,
// symbolic links to folders included.
std::vector<std::string> SubFolders(const std::string& folder);

// Guards a recursive walk: Enter is true the first time a folder (device and
// inode) is met, so that a symbolic-link cycle never loops.
class VisitedFolders {
public:
    bool Enter(const std::string& folder);

private:
    std::set<std::pair<unsigned long long, unsigned long long>> seen_;
};

}  // namespace lumitag
