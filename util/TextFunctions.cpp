/*
 * Implements the UTF-8 stepping declared in Utf8.h and the kivUtil text functions built on it.
 * SequenceLength and IsCutSequence classify the bytes at a position through ExpectedLength,
 * SecondByteFits and ValidPrefixLength. ForEachCharacter drives FoldAccents, EscapeInvalidBytes
 * and Utf8ToWindows1252, while Utf8ToAnsi and IsValidUtf8 step by SequenceLength directly.
 * Windows1252Character is the one byte-to-code-point table behind both Windows-1252 conversions,
 * and CutToBytes keeps FormatTextV's output on a character boundary; the other helpers work byte
 * by byte on ASCII.
 */
#include "util/kivUtil.h"
#include "util/Utf8.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace kivUtil {

namespace utf8 {

// A continuation byte has the bit pattern 10xxxxxx, that is 0x80 to 0xBF.
static bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The number of bytes a sequence with this lead byte has, 0 for a byte that
// cannot start one (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
static std::size_t ExpectedLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the second byte is allowed after this lead byte; this is where
// overlong forms, surrogates and values past U+10FFFF are refused.
static bool SecondByteFits(unsigned char lead, unsigned char second)
{
    switch (lead) {
    // 0xE0 with a second byte below 0xA0 would encode a code point under U+0800, which fits in two
    // bytes (an overlong form).
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    // 0xED with 0xA0 or above would give U+D800 to U+DFFF, the surrogates; for example ED A0 80 is
    // U+D800.
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return IsContinuation(second);
    }
}

// How many bytes from pos form a valid start of a sequence (at most its
// expected length), 0 when the lead byte is invalid.
static std::size_t ValidPrefixLength(const std::string& text, std::size_t pos, std::size_t expected)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // n starts at 1 because the lead byte counts; the callers pass an expected length of 2 to 4
    // only. The loop also stops at the end of the text, so a short result can mean either a bad
    // byte or a cut.
    std::size_t n = 1;
    while (n < expected && pos + n < text.size()) {
        const bool fits = n == 1 ? SecondByteFits(byte(pos), byte(pos + 1)) : IsContinuation(byte(pos + n));
        if (!fits)
            break;
        ++n;
    }
    return n;
}

std::size_t SequenceLength(const std::string& text, std::size_t pos)
{
    const std::size_t expected = ExpectedLength(static_cast<unsigned char>(text[pos]));
    // 0 for an invalid lead byte and 1 for ASCII need no further check.
    if (expected <= 1)
        return expected;
    // Only a complete sequence counts: E2 82 AC gives 3, while E2 82 41 stops the prefix at 2 and
    // gives 0.
    return ValidPrefixLength(text, pos, expected) == expected ? expected : 0;
}

bool IsCutSequence(const std::string& text, std::size_t pos)
{
    const std::size_t expected = ExpectedLength(static_cast<unsigned char>(text[pos]));
    if (expected <= 1)
        return false;
    const std::size_t valid = ValidPrefixLength(text, pos, expected);
    // Cut only when every byte up to the end fits: "...\xE2\x82" at the end gives valid 2, pos + 2
    // == size, so true; "\xE2\x41" gives valid 1, not at the end, so false.
    return valid < expected && pos + valid == text.size();
}

char32_t CodePointAt(const std::string& text, std::size_t pos, std::size_t len)
{
    // Indexed by len, keeping the payload bits of the lead byte; index 0 is never used. For é (C3
    // A9): 0xC3 & 0x1F = 0x03, then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9.
    static constexpr unsigned char leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(text[pos]) & leadMask[len];
    for (std::size_t i = 1; i < len; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return cp;
}

void Append(std::string& out, char32_t cp)
{
    // Picks the shortest form for the value; for U+20AC the third branch gives E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string EscapeInvalidBytes(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    ForEachCharacter(text, [&](std::size_t pos, std::size_t len, char32_t codePoint) {
        // Valid characters are copied as their original bytes, not re-encoded.
        if (codePoint != InvalidByte) {
            escaped.append(text, pos, len);
            return;
        }
        // Only invalid bytes reach here, each alone; byte 0xE9 becomes the four characters "\xE9".
        const auto byte = static_cast<unsigned char>(text[pos]);
        escaped += "\\x";
        escaped += hex[byte >> 4];
        escaped += hex[byte & 0xF];
    });
    return escaped;
}

}  // namespace utf8

namespace {

// The folded form of a character, or nullptr when it stays as it is.
const char* FoldedLetter(char32_t cp)
{
    switch (cp) {
    case U'À': case U'Á': case U'Â': case U'Ä':
    case U'à': case U'á': case U'â': case U'ä': return "a";
    case U'Ç': return "C";
    case U'ç': return "c";
    case U'È': case U'É': case U'Ê': case U'Ë':
    case U'è': case U'é': case U'ê': case U'ë': return "e";
    case U'Ì': case U'Í': case U'Î': case U'Ï':
    case U'ì': case U'í': case U'î': case U'ï': return "i";
    case U'Ò': case U'Ó': case U'Ô': case U'Ö':
    case U'ò': case U'ó': case U'ô': case U'ö': return "o";
    case U'Ù': case U'Ú': case U'Û': case U'Ü':
    case U'ù': case U'ú': case U'û': case U'ü': return "u";
    case U'æ': return "ae";
    case U'œ': return "oe";
    default: return nullptr;
    }
}

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned ones keep their value.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0xA0 to 0xFF, like ASCII, have the same value as their code point, so only 0x80 to 0x9F
// need the table.
char32_t Windows1252Character(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char32_t(byte);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    std::string out;
    std::size_t start = 0;
    // from must not be empty: an empty one would be found at start each time and start would never
    // advance. Every call in CleanDialogFileName passes a non-empty one.
    for (std::size_t hit; (hit = text.find(from, start)) != std::string::npos; start = hit + from.size())
        out.append(text, start, hit - start).append(to);
    return out.append(text, start, std::string::npos);
}

}  // namespace

std::string FoldAccents(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    utf8::ForEachCharacter(text, [&](std::size_t pos, std::size_t len, char32_t cp) {
        if (const char* folded = FoldedLetter(cp))
            out += folded;
        else
            out.append(text, pos, len);
    });
    return out;
}

std::string SpacesToUnderscores(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c == ' ')
            c = '_';
    return out;
}

// Only ASCII characters are replaced, and no byte of a multi-byte UTF-8
// sequence is ASCII, so a byte walk cannot touch part of a character.
std::string ReplaceInvalidChars(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "''"; break;
        case '*': out += "\u00A4"; break;
        case '/': case '\\': out += '-'; break;
        case ':': out += '.'; break;
        case '<': out += '['; break;
        case '>': out += ']'; break;
        case '?': out += "\u00BF"; break;
        case '|': out += '!'; break;
        default: out += c;
        }
    }
    return out;
}

std::string CleanDialogFileName(const std::string& text)
{
    // Order matters: the doubled backslash is reduced first, and no later step produces a
    // backslash. Unlike the rename table, a single "\" stays.
    static const std::pair<const char*, const char*> steps[] = {
        {"\\\\", "\\"}, {"/", "-"}, {"*", "-"}, {"?", "-"}, {"\"", "-"},
        {"<", "["},     {">", "]"}, {"|", "-"}, {":", "-"},
    };
    std::string out = text;
    for (const auto& [from, to] : steps)
        out = ReplaceAll(std::move(out), from, to);
    return out;
}

std::string FileExtension(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

std::string FileNameWithoutExtension(const std::string& fileName)
{
    return fileName.substr(0, fileName.rfind('.'));
}

std::string Utf8ToAnsi(const std::string& raw)
{
    const std::string text = raw.substr(0, raw.find('\0'));
    std::string out;
    // Reserves room for growth because each byte read as Windows-1252 can become 2 or 3 UTF-8
    // bytes.
    out.reserve(text.size() + text.size() / 2);
    // A 0xC3 anywhere, valid or not, counts as a sign of UTF-8, since it leads every UTF-8 é, è, à
    // and similar.
    bool holdsUtf8 = text.find('\xC3') != std::string::npos;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t len = utf8::SequenceLength(text, pos);
        if (len > 0) {
            holdsUtf8 = holdsUtf8 || len > 1;
            out.append(text, pos, len);
            pos += len;
        } else if (utf8::IsCutSequence(text, pos)) {
            // Leaves pos at the cut sequence; whether its bytes are kept is decided once holdsUtf8
            // is final.
            break;
        } else {
            utf8::Append(out, Windows1252Character(static_cast<unsigned char>(text[pos])));
            ++pos;
        }
    }
    // Example "Caf\xE9": 0xE9 leads a three-byte sequence cut by the end, the text holds no 0xC3
    // and no multi-byte sequence, so 0xE9 is appended as é.
    if (!holdsUtf8)
        for (; pos < text.size(); ++pos)
            utf8::Append(out, Windows1252Character(static_cast<unsigned char>(text[pos])));
    return out;
}

std::string Windows1252ToUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes)
        utf8::Append(out, Windows1252Character(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> Utf8ToWindows1252(const std::string& text)
{
    std::string out;
    bool fits = true;
    utf8::ForEachCharacter(text, [&](std::size_t, std::size_t, char32_t c) {
        // Code points 0xA0 to 0xFF are their own Windows-1252 byte; the others are looked up in
        // reverse in the 0x80 to 0x9F table, so € (U+20AC) becomes 0x80. An invalid byte finds no
        // match and makes the result nullopt.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            return;
        }
        for (unsigned byte = 0x80; byte <= 0x9F; ++byte)
            if (c != utf8::InvalidByte && Windows1252Character(static_cast<unsigned char>(byte)) == c) {
                out += static_cast<char>(byte);
                return;
            }
        fits = false;
    });
    return fits ? std::optional<std::string>(out) : std::nullopt;
}

std::string CutToBytes(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t start = maxBytes;
    // text[maxBytes] exists because the text is longer than maxBytes. The walk back goes over at
    // most three continuation bytes, the most one sequence has.
    while (start > 0 && maxBytes - start < 3 && utf8::IsContinuation(static_cast<unsigned char>(text[start])))
        --start;
    const std::size_t len = utf8::SequenceLength(text, start);
    // Example "aé" (61 C3 A9) with maxBytes 2: start moves from 2 to 1, the sequence there has
    // length 2 and 1 + 2 > 2, so the result is "a". If start lands on an invalid byte, len is 0
    // and the cut stays at maxBytes.
    const bool splitsCharacter = len > 1 && start + len > maxBytes;
    return text.substr(0, splitsCharacter ? start : maxBytes);
}

std::string FormatTextV(std::size_t maxBytes, const char* format, va_list args)
{
    va_list measure;
    // vsnprintf uses up a va_list, so the measuring call works on a copy and args stays usable for
    // the real write.
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative count means vsnprintf failed, for example on a bad format.
    if (needed < 0)
        return {};
    std::string text(static_cast<std::size_t>(needed), '\0');
    // size + 1 lets vsnprintf put its closing NUL on the string's own terminator, so all needed
    // characters are written.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return CutToBytes(text, maxBytes);
}

// ---- small text helpers

std::string FillPlaceholder(std::string text, const std::string& value)
{
    // Only the first "%s" is filled; any later one stays as it is.
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

namespace {

template <typename IsTrimmed>
std::string TrimWhere(const std::string& text, IsTrimmed isTrimmed)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isTrimmed);
    // base() of the reverse iterator points just past the last kept character. When every
    // character is trimmed, first is end and last is begin, so the result is empty.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isTrimmed).base();
    return first < last ? std::string(first, last) : std::string();
}

// Adding 32 turns 'A' to 'Z' into 'a' to 'z'; other bytes, including those of 0x80 and above, stay
// unchanged.
unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

std::string TrimSpaces(const std::string& text)
{
    return TrimWhere(text, [](char c) { return c == ' '; });
}

std::string TrimBlanks(const std::string& text)
{
    return TrimWhere(text, [](char c) { return c == ' ' || c == '\t'; });
}

std::string TrimControls(const std::string& text)
{
    // Compared as unsigned, so bytes of 0x80 and above (UTF-8 multi-byte characters) are never
    // trimmed; NUL, tab, newline and space are.
    return TrimWhere(text, [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

bool IsValidUtf8(const std::string& text)
{
    // Steps one whole sequence at a time; an empty text is valid.
    for (std::size_t pos = 0, len; pos < text.size(); pos += len)
        if ((len = utf8::SequenceLength(text, pos)) == 0)
            return false;
    return true;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    if (!IsValidUtf8(a) || !IsValidUtf8(b))
        return EqualIgnoringAsciiCase(a, b);
    return QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // Different lengths can never be equal, so the compare only runs on same-sized texts.
    return a.size() == b.size() && CompareIgnoringAsciiCase(a, b) == 0;
}

int CompareIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = AsciiLower(static_cast<unsigned char>(a[i]));
        const int y = AsciiLower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x - y;
    }
    // With a common prefix equal, the shorter text sorts first: "abc" against "ABCD" gives -1.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace kivUtil
