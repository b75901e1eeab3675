/*
 * Looks up interface strings in the id-ordered table that LocalisationString serves. A key is
 * found by scanning ids for an entry that begins with that key followed by the separator. A text
 * is found by counting separators up to the wanted language. The current language is one
 * process-wide atomic, read by the TextOfKey and TextOfId overloads that take no language. Texts
 * that stand for a key or carry an appended id are resolved through IdOfText and TranslateText.
 */
#include "localisation/Kivlocal.h"

#include "localisation/KivlocalTable.h"
#include "util/kivUtil.h"

#include <QString>

#include <atomic>
#include <cstdlib>

namespace {

constexpr int kLanguageListId = 17000;
constexpr int kFirstKeyId = 17001;
constexpr int kLastKeyId = 17999;
// So many missing strings in a row end the key lookup.
constexpr int kEmptyRunThatEndsLookup = 16;

// Atomic, so the language can be set and read from different threads without a data race.
std::atomic<int> currentLanguage{0};

bool IsAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Whether entry begins with key followed by the separator, ignoring case.
// An ASCII key is compared byte by byte, which is what a case-insensitive
// comparison gives for the ASCII keys of the table.
bool StartsWithKey(std::string_view entry, const std::string& key)
{
    if (IsAscii(key)) {
        // An entry too short to hold the key and the separator cannot match. This check also keeps
        // both substr calls inside the entry.
        if (entry.size() < key.size() + kLocalisationSeparator.size())
            return false;
        if (!kivUtil::EqualIgnoringAsciiCase(entry.substr(0, key.size()), key))
            return false;
        return entry.substr(key.size(), kLocalisationSeparator.size()) == kLocalisationSeparator;
    }
    const QString prefix = QString::fromStdString(key) + QString::fromUtf8(kLocalisationSeparator);
    // Qt sizes count UTF-16 units, so the entry is cut to the prefix's length in those same units
    // before the case-insensitive compare.
    const QString start = QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())).left(prefix.size());
    return QString::compare(start, prefix, Qt::CaseInsensitive) == 0;
}

// Text number index of an entry (0 English, 1 French), or nothing.
bool TextOfEntry(std::string_view entry, int index, std::string& text)
{
    if (index < 0)
        return false;
    std::size_t start = entry.find(kLocalisationSeparator);
    // Moves from the first separator on to the one just before text number index. In the language
    // list, index 2 finds no third separator, so LanguageNames stops at two names.
    for (int skipped = 0; start != std::string_view::npos && skipped < index; ++skipped)
        start = entry.find(kLocalisationSeparator, start + kLocalisationSeparator.size());
    if (start == std::string_view::npos)
        return false;
    start += kLocalisationSeparator.size();
    const std::size_t end = entry.find(kLocalisationSeparator, start);
    text = std::string(entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    return !text.empty();
}

}  // namespace

int IdOfKey(const std::string& key)
{
    int emptyRun = 0;
    for (int id = kFirstKeyId; id <= kLastKeyId; ++id) {
        const std::string_view entry = LocalisationString(id);
        if (entry.empty()) {
            // A one-id hole such as 17023 resets the run. After 17090, the last id in the table,
            // the run reaches 16 at 17106 and the scan returns 0.
            if (++emptyRun == kEmptyRunThatEndsLookup)
                return 0;
            continue;
        }
        emptyRun = 0;
        if (StartsWithKey(entry, key))
            return id;
    }
    return 0;
}

std::string TextOfId(int id, int language)
{
    std::string text;
    return TextOfEntry(LocalisationString(id), language, text) ? text : "?";
}

std::string TextOfId(int id) { return TextOfId(id, currentLanguage.load()); }

std::string TextOfKey(const std::string& key, int language)
{
    const int id = IdOfKey(key);
    return id == 0 ? key + "??" : TextOfId(id, language);
}

std::string TextOfKey(const std::string& key) { return TextOfKey(key, currentLanguage.load()); }

std::vector<std::string> LanguageNames()
{
    std::vector<std::string> names;
    for (std::string name; TextOfEntry(LocalisationString(kLanguageListId), static_cast<int>(names.size()), name);)
        names.push_back(name);
    return names;
}

int IdOfText(const std::string& text)
{
    if (text.empty())
        return 0;
    if (text[0] == '_')
        return IdOfKey(text);
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        return std::atoi(text.c_str() + nul + 1);
    return 0;
}

bool TranslateText(std::string& text, int& hiddenId)
{
    // The remembered id comes first because after one translation, text holds the translated words
    // rather than the key, and could not be looked up again.
    const int id = hiddenId != 0 ? hiddenId : IdOfText(text);
    if (id == 0)
        return false;
    text = TextOfId(id);
    hiddenId = id;
    return true;
}

int CurrentLanguage() { return currentLanguage.load(); }
void SetCurrentLanguage(int language) { currentLanguage.store(language); }
