/*
 * Reads, writes and resets a program's options in one INI section, converting each option between
 * its member and its text. A subclass's Exchange calls one Exchange* per option, and each one
 * takes the stored text or the default when loading, the default alone when defaultsOnly is set,
 * or writes the member's text when saving. LoadOnly narrows one pass to a single key through
 * onlyKey, which every Exchange* checks first.
 */
#include "options/Genericoptions.h"

#include <cstring>

#include "util/IniFile.h"
#include "util/kivUtil.h"

#include <QStandardPaths>
#include <QString>

#include <climits>
#include <sys/stat.h>

namespace {

// Any successful stat counts, so a folder of that name is taken as present too.
bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The folder that stands for the system folder of INI files.
std::string ConfigFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base + "/" + QString(kivUtil::ApplicationTitle()).toLower() + "/").toStdString();
}

// The file beside the program wins only when it already exists; otherwise the config folder path
// is returned whether or not a file is there.
std::string LocateIniFile(const std::string& iniFileName)
{
    const std::string besideProgram = kivUtil::ProgramFolder() + iniFileName;
    return FileExists(besideProgram) ? besideProgram : ConfigFolder() + iniFileName;
}

// Blanks and tabs before the sign are skipped and anything after the digits is ignored, so "
// 12px" gives 12; blank text or a sign without digits fails and leaves value untouched.
bool ParseInteger(const std::string& text, int& value)
{
    std::size_t pos = text.find_first_not_of(" \t");
    if (pos == std::string::npos)
        return false;
    const bool negative = text[pos] == '-';
    if (text[pos] == '-' || text[pos] == '+')
        ++pos;
    long long number = 0;
    const std::size_t firstDigit = pos;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        number = number * 10 + (text[pos] - '0');
        // Stopping past INT_MAX + 1 keeps the long long from overflowing on long digit runs, yet
        // lets 2147483648 through for "-2147483648", which negates to INT_MIN; "+2147483648" is
        // then rejected below.
        if (number > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (pos == firstDigit)
        return false;
    number = negative ? -number : number;
    if (number > INT_MAX || number < INT_MIN)
        return false;
    value = static_cast<int>(number);
    return true;
}

// ";" and every line end separate entries; an empty last entry is dropped.
std::vector<std::string> SplitList(const std::string& text)
{
    // "a;;b" gives a, an empty entry and b, while "a;" gives only a; a CR LF pair counts as one
    // separator.
    std::vector<std::string> entries;
    std::string entry;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ';' || c == '\n' || c == '\r') {
            entries.push_back(entry);
            entry.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            entry += c;
        }
    }
    if (!entry.empty())
        entries.push_back(entry);
    return entries;
}

// An entry holding a separator would come back split in two: it is left out.
std::string JoinList(const std::vector<std::string>& entries)
{
    std::string text;
    bool first = true;
    for (const std::string& entry : entries) {
        if (entry.find_first_of(";\r\n") != std::string::npos)
            continue;
        // first turns false only after a kept entry, so a skipped first entry leaves no leading
        // ";".
        text += (first ? "" : ";") + entry;
        first = false;
    }
    return text;
}

// Unconvertible stored text falls back to the default text, and a default that is no number either
// gives 0; a computed default may be asked for a second time here.
int IntegerOf(const std::string& text, const TDefaultText& defaultText)
{
    int value = 0;
    if (ParseInteger(text, value) || ParseInteger(defaultText(), value))
        return value;
    return 0;
}

}  // namespace

TGenericOptions::TGenericOptions(std::string iniFileName, const char* section)
    : iniFileName(std::move(iniFileName)), section(section)
{
    // this-> names the member, because the parameter of the same name was moved from in the
    // initialiser list.
    iniPath = LocateIniFile(this->iniFileName);
}

// section is kept as a pointer, not copied, so its text must outlive the object.
TGenericOptions::TGenericOptions(std::string iniFileName, const char* section, std::string iniPath)
    : iniFileName(std::move(iniFileName)), iniPath(std::move(iniPath)), section(section)
{
}

void TGenericOptions::ResetToDefaults()
{
    Exchange(true, true);
}

void TGenericOptions::Load()
{
    Exchange(true, false);
    modified = false;
}

void TGenericOptions::LoadOnly(const char* key)
{
    // A key that matches no option changes nothing; keys are compared by text, and modified is not
    // cleared.
    onlyKey = key;
    Exchange(true, false);
    onlyKey = nullptr;
}

bool TGenericOptions::Skipped(const char* key) const { return onlyKey && std::strcmp(key, onlyKey) != 0; }

void TGenericOptions::Save()
{
    Exchange(false, false);
    modified = false;
}

std::string TGenericOptions::SourceText(const char* key, const TDefaultText& defaultText, bool defaultsOnly) const
{
    if (defaultsOnly)
        return defaultText();
    auto stored = kivUtil::IniReadValue(iniPath, section, key);
    // A value found in the file is returned even when it will not convert; the integer and bool
    // conversions then fall back to the default.
    return stored ? std::move(*stored) : defaultText();
}

// A failed write is not reported: the options stay as they are in memory.
void TGenericOptions::Store(const char* key, const std::string& text)
{
    kivUtil::IniWriteString(iniPath, section, key, text);
}

void TGenericOptions::ExchangeString(std::string& member, const char* key, const TDefaultText& defaultText,
                                     bool load, bool defaultsOnly)
{
    if (Skipped(key))
        return;
    // defaultsOnly takes the reading branch whatever load says.
    if (load || defaultsOnly)
        member = SourceText(key, defaultText, defaultsOnly);
    else
        Store(key, member);
}

void TGenericOptions::ExchangeInteger(int& member, const char* key, const TDefaultText& defaultText, bool load,
                                      bool defaultsOnly)
{
    if (Skipped(key))
        return;
    if (load || defaultsOnly)
        member = IntegerOf(SourceText(key, defaultText, defaultsOnly), defaultText);
    else
        Store(key, std::to_string(member));
}

void TGenericOptions::ExchangeBool(bool& member, const char* key, const TDefaultText& defaultText, bool load,
                                   bool defaultsOnly)
{
    if (Skipped(key))
        return;
    if (load || defaultsOnly)
        member = IntegerOf(SourceText(key, defaultText, defaultsOnly), defaultText) != 0;
    else
        Store(key, member ? "1" : "0");
}

void TGenericOptions::ExchangeStringList(std::vector<std::string>& member, const char* key,
                                         const TDefaultText& defaultText, bool load, bool defaultsOnly)
{
    if (Skipped(key))
        return;
    if (load || defaultsOnly)
        member = SplitList(SourceText(key, defaultText, defaultsOnly));
    else
        Store(key, JoinList(member));
}
