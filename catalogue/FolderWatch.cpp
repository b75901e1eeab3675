#include "catalogue/FolderWatch.h"

#include "catalogue/Titem.h"
#include "util/kivUtil.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_set>
#include <vector>

namespace lumitag {

namespace {

// IN_CLOSE_WRITE: a photo rewritten in place (exiftool's
// -overwrite_original_in_place, a writer keeping hard links).
constexpr unsigned kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool IsWriterTemporaryName(const std::string& name)
{
    static const std::string kMark = ".lumitag-tmp-";
    if (name.size() < 2 || name[0] != '.')
        return false;
    const size_t mark = name.find(kMark, 1);
    return mark != std::string::npos && mark > 1 && mark + kMark.size() < name.size();
}

FolderWatch::~FolderWatch()
{
    Stop();
}

bool FolderWatch::Start(const std::string& root, bool recursive)
{
    Stop();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return false;
    recursive_ = recursive;
    const std::string rootPath = kivUtil::WithTrailingSlash(root);
    if (!AddFolder(rootPath, true)) {
        Stop();
        return false;
    }
    if (recursive_)
        AddTree(rootPath);
    return true;
}

void FolderWatch::Stop()
{
    if (fd_ >= 0)
        close(fd_);  // closing the descriptor removes every watch
    fd_ = -1;
    rootWd_ = -1;
    folders_.clear();
    wdByPath_.clear();
    watchedIds_.clear();
}

bool FolderWatch::AddFolder(const std::string& path, bool isRoot)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    if (!watchedIds_.insert({status.st_dev, status.st_ino}).second)
        return false;  // reached before, through a link or a cycle
    const int wd = inotify_add_watch(fd_, path.c_str(), kFolderEvents);
    if (wd < 0) {
        watchedIds_.erase({status.st_dev, status.st_ino});
        return false;
    }
    folders_[wd] = Folder{path, status.st_dev, status.st_ino};
    wdByPath_[path] = wd;
    if (isRoot)
        rootWd_ = wd;
    return true;
}

// Watches every folder below path (path itself already watched), depth
// first without recursion, so deep trees cannot exhaust the stack.
void FolderWatch::AddTree(const std::string& path)
{
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            const std::string child = folder + name + "/";
            if (AddFolder(child, false))
                pending.push_back(child);
        }
        closedir(dir);
    }
}

void FolderWatch::RemoveTree(const std::string& path)
{
    std::vector<int> gone;
    for (auto it = wdByPath_.lower_bound(path); it != wdByPath_.end() && StartsWith(it->first, path); ++it)
        if (it->second != rootWd_)
            gone.push_back(it->second);
    for (int wd : gone) {
        inotify_rm_watch(fd_, wd);
        Forget(wd);
    }
}

void FolderWatch::Forget(int wd)
{
    const auto it = folders_.find(wd);
    if (it == folders_.end())
        return;
    watchedIds_.erase({it->second.device, it->second.inode});
    wdByPath_.erase(it->second.path);
    folders_.erase(it);
}

FolderChanges FolderWatch::Poll(int timeoutMs)
{
    // One deadline for the whole call: a program that writes without pause
    // must not hold the caller (the window's timer) for as long as it writes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    FolderChanges changes;
    while (fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd request{fd_, POLLIN, 0};
        const int ready = poll(&request, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ReadEvents(changes);
        if (left.count() <= 0)
            break;
    }
    return changes;
}

// Reads every queued event into `changes`.
void FolderWatch::ReadEvents(FolderChanges& changes)
{
    struct Event {
        int wd;
        unsigned mask;
        std::string name;
    };
    std::vector<Event> events;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;  // EAGAIN: the queue is empty
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            events.push_back({event->wd, event->mask, event->len > 0 ? std::string(event->name) : std::string()});
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // A photo replaced through a temporary name goes away and comes back
    // within the queue (moved aside, then the new file renamed in, or the
    // two exchanged): what counts is whether it is there once the queue is
    // read.
    std::set<std::string> touched;
    for (const Event& event : events)
        if (HandleEvent(event.wd, event.mask, event.name, touched))
            changes.names = true;
    for (const std::string& path : touched) {
        struct stat status {};
        if (lstat(path.c_str(), &status) == 0)
            changes.photos.push_back(path);
        else
            changes.names = true;  // gone
    }
}

bool FolderWatch::HandleEvent(int wd, unsigned mask, const std::string& name, std::set<std::string>& photos)
{
    if (mask & IN_Q_OVERFLOW)
        return true;  // events were lost: assume the worst
    const auto it = folders_.find(wd);
    if (it == folders_.end())
        return false;  // a watch already given up
    const bool isRoot = wd == rootWd_;
    if (mask & IN_IGNORED) {
        Forget(wd);
        return isRoot;
    }
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
        return isRoot;  // below the root the parent folder reports it
    if (IsWriterTemporaryName(name))
        return false;
    const std::string path = it->second.path + name;
    // Not only IN_ISDIR: a symbolic link to a folder is no folder itself.
    const bool watchedFolder = wdByPath_.count(path + "/") > 0;
    if (recursive_) {
        if (mask & (IN_MOVED_FROM | IN_DELETE))
            RemoveTree(path + "/");
        if ((mask & (IN_CREATE | IN_MOVED_TO)) && AddFolder(path + "/", false))
            AddTree(path + "/");
    }
    const bool folder = (mask & IN_ISDIR) || watchedFolder || wdByPath_.count(path + "/") > 0
        || kivUtil::IsExistingFolder(path);
    if (folder)
        return (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0;
    // Files that are no photos are never listed: other programs' temporary
    // files come and go unseen.
    if (!IsPhotoExtension(name))
        return false;
    if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE))
        photos.insert(path);
    return false;
}

}  // namespace lumitag
