// File-manager context-menu entries: "See in Lumitag" for folders and JPEG
// files, kept as the per-user actions of the file managers, each starting the
// program with the one clicked folder or file as its first argument:
//
// - a KDE service menu (Dolphin): kio/servicemenus/, executable;
// - a FileManager-Actions entry (Caja, PCManFM): file-manager/actions/;
// - a Nemo action: nemo/actions/;
// - a GNOME Files script, named by the verb: nautilus/scripts/.
//
// Each set of entries stands for one command key,
// "Directory\shell\<verb>\Command" or "jpegfile\shell\<verb>\Command"; file
// names are made from that key, so each language's verb has its own entries.
// None of them is an application entry with a MimeType, so writing or
// removing them never changes which program opens JPEG files or folders.
// Window-free: needs Qt Core.
#pragma once

#include <string>
#include <vector>

namespace lumitag {

// The reverse-DNS id of the program; its desktop entry, icon and metainfo
// are named after it.
constexpr const char* ApplicationId() { return "org.example.lumitag"; }

enum class ShellKey { Folder, JpegFile };

// "See in Lumitag" in the current language.
std::string ShellVerbName();

// "Directory\shell\<verb>\Command" or "jpegfile\shell\<verb>\Command".
std::string ShellCommandKeyPath(ShellKey key, const std::string& verb);

// The file name of an entry for a key path, without its extension: the
// application id and the key's elements joined by dots. Letters and digits
// stand for themselves and every other byte is written "_XX" (hex), so two
// key paths never share a name.
std::string EntryBaseName(const std::string& keyPath);

// The Exec value of a desktop entry that starts program on one clicked file:
// the program quoted as desktop entries require, a blank and "%f". Empty when
// the path cannot stand in a desktop entry (not UTF-8, or a control character
// other than tab, line feed and carriage return).
std::string ExecValueFor(const std::string& program);

// The full path of the running executable, "" when it cannot be read.
std::string RunningExecutable();

// One file of an entry: where it goes and what it holds.
struct ShellEntryFile {
    std::string path;
    std::string text;
    bool executable = false;
};

// The entries under one data folder ($XDG_DATA_HOME), all starting one program.
class ShellRegistration {
public:
    // dataFolder ends with "/" or not; program is the full path that the
    // entries start.
    ShellRegistration(std::string dataFolder, std::string program);

    // $XDG_DATA_HOME and the running executable.
    static ShellRegistration ForCurrentUser();

    // The files of one key of the verb; empty when the program path or the
    // verb cannot stand in them. The GNOME Files script belongs to the
    // folder key: that file manager offers scripts for every selection.
    std::vector<ShellEntryFile> EntryFiles(ShellKey key, const std::string& verb) const;

    // The KDE service menu of the key: the file whose existence says that
    // the key exists.
    std::string ServiceMenuPath(ShellKey key, const std::string& verb) const;

    // The folder key of this verb exists; the JPEG key is not looked at.
    bool IsRegistered(const std::string& verb) const;

    // Writes every file of both keys of the verb, each replaced atomically.
    // A file that cannot be written is skipped and the others are still
    // written; the result is false when any failed. Removes the entries of
    // earlier versions first.
    bool Register(const std::string& verb) const;

    // Removes every file of both keys of the verb, and the entries of
    // earlier versions; false when any is still there.
    bool Unregister(const std::string& verb) const;

    // Earlier versions kept the entries as application entries with a
    // MimeType in applications/, named "<id>.<key>.shell.<verb>.Command.
    // desktop": such an entry could become the default program for JPEG
    // files and folders. Removes every one of them, in every language, and
    // refreshes that folder's cache of entries when it removed one; false
    // when one is still there.
    bool RemoveEarlierEntries() const;

private:
    std::string dataFolder_;  // ends with "/"
    std::string program_;
};

}  // namespace lumitag
