// Watches a folder, and on request every folder below it, for photos and
// folders that are created, deleted or renamed, and for photos whose content
// another writer changed (in place, or by renaming a new file over them).
// Attribute changes, files that are no photos and the writer's own temporary
// files never count.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumitag {

// True for the name of a temporary file of the EXIF writer:
// "." + the photo's name + ".lumitag-tmp-" + random characters.
bool IsWriterTemporaryName(const std::string& name);

// What one Poll saw.
struct FolderChanges {
    // Photos or folders came, went or were renamed: the listing may differ.
    bool names = false;
    // Full paths of photos written, or put in place under their name, that
    // are there now: a listed one has new content, any other one is new.
    std::vector<std::string> photos;

    explicit operator bool() const { return names || !photos.empty(); }
};

class FolderWatch {
public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Stops any earlier watch and watches root (with every folder below it
    // when recursive, symbolic links to folders followed, no folder twice).
    // False when root cannot be watched; then nothing is watched.
    bool Start(const std::string& root, bool recursive);
    void Stop();
    bool IsWatching() const { return fd_ >= 0; }

    // Waits up to timeoutMs for notifications and reads every one that comes
    // within that time, then returns, even while more keep coming. Deleting
    // or moving the root counts as a change of names.
    FolderChanges Poll(int timeoutMs);

private:
    struct Folder {
        std::string path;   // ends with "/"
        dev_t device = 0;
        ino_t inode = 0;
    };

    bool AddFolder(const std::string& path, bool isRoot);
    void AddTree(const std::string& path);
    void RemoveTree(const std::string& path);
    void Forget(int wd);
    void ReadEvents(FolderChanges& changes);
    // True when the event changes the names; a photo's name goes to `photos`.
    bool HandleEvent(int wd, unsigned mask, const std::string& name, std::set<std::string>& photos);

    int fd_ = -1;
    int rootWd_ = -1;
    bool recursive_ = false;
    std::map<int, Folder> folders_;                 // by watch descriptor
    std::map<std::string, int> wdByPath_;           // the same folders by path
    std::set<std::pair<dev_t, ino_t>> watchedIds_;  // device and inode of every watched folder
};

}  // namespace lumitag
