// Typed access to the four fields the program edits, and the entry lookup
// beneath it.
#include "exif/exif_internal.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <bitset>
#include <vector>

namespace {

// Reads and writes the image description, artist, user comment and date entries of the parsed
// IFDs. Lookups search the main IFDs in order, then the Exif IFD, then the GPS IFD, and take the
// first entry with the tag. Setters first compare the new value with the stored one and write
// nothing while the document is unmodified and the value is unchanged. create_tag builds a minimal
// IFD0 and Exif IFD when there are no IFDs, and moves Exif IFD tags out of the main IFDs. The user
// comment's 8-byte prefix selects ASCII or UTF-16 text, which the helpers here convert to and from
// UTF-8.
constexpr char user_comment_ascii_prefix[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
constexpr std::size_t user_comment_prefix_size = 8;

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its range; e.g. 0xE9 is below 0x800 and
// becomes 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | code_point >> 6);
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | code_point >> 12);
        out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code_point >> 18);
        out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The text after this prefix is UTF-16, in an order that utf16_big_endian works out.
constexpr char user_comment_unicode_prefix[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};

// The byte order of UTF-16 text: its byte order mark when it has one
// (skipped), else a guess from the bytes, starting from the block's order,
// as exiftool guesses (some writers use little-endian in any block): the
// low byte of a unit varies more, and the high byte is more often zero.
bool utf16_big_endian(const std::string& bytes, bool block_motorola, std::size_t& start)
{
    start = 0;
    if (bytes.size() >= 2) {
        const auto first = static_cast<unsigned char>(bytes[0]), second = static_cast<unsigned char>(bytes[1]);
        // FE FF marks big-endian and FF FE little-endian; start then skips the two mark bytes.
        if ((first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE)) {
            start = 2;
            return first == 0xFE;
        }
    }
    // Without a mark, this counts the distinct byte values and the zeros at the first and second
    // position of each two-byte pair; an odd final byte is not counted.
    std::bitset<256> firsts, seconds;
    std::size_t first_zero = 0, second_zero = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        firsts.set(first);
        seconds.set(second);
        first_zero += first == 0;
        second_zero += second == 0;
    }
    // In the block's order: which byte of each pair would be the high one.
    const std::size_t high_values = block_motorola ? firsts.count() : seconds.count();
    const std::size_t low_values = block_motorola ? seconds.count() : firsts.count();
    const std::size_t high_zeros = block_motorola ? first_zero : second_zero;
    const std::size_t low_zeros = block_motorola ? second_zero : first_zero;
    // The block's order is flipped when the byte it takes as high varies more, or varies as much
    // but the low byte is zero more often. Example: "Hi" written little-endian in a Motorola block
    // is 48 00 69 00; firsts hold 2 values and seconds 1, so high_values 2 > 1 and little-endian
    // is returned.
    const bool wrong = high_values > low_values || (high_values == low_values && low_zeros > high_zeros);
    return wrong ? !block_motorola : block_motorola;
}

// UTF-16 units in the given order to UTF-8, without trailing NUL units. A
// unit that stands for no character (a lone surrogate) becomes "_".
std::string utf16_to_utf8(const std::string& bytes, bool big_endian)
{
    std::string out;
    // An odd final byte forms no unit and is dropped.
    const std::size_t units = bytes.size() / 2;
    auto unit_at = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<std::uint32_t>(big_endian ? first << 8 | second : second << 8 | first);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = unit_at(i);
        // A high surrogate followed by a low one makes one code point; e.g. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = unit_at(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000)
            out += '_';
        else
            append_utf8(out, unit);
    }
    // Each NUL unit became one NUL byte, so popping NUL bytes strips the trailing NUL units; NULs
    // inside the text stay.
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

// The code points of UTF-8 text; a byte that starts no valid sequence
// stands for itself (as in Latin-1), so that no input is lost.
std::vector<std::uint32_t> code_points(const std::string& text)
{
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the sequence length. 80 to C1 (continuation bytes and overlong
        // two-byte leads) and F5 to FF start no sequence and get length 0.
        const int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                         : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        std::uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            value = value << 6 | (next & 0x3F);
        }
        // This rejects overlong 3- and 4-byte forms, values past 0x10FFFF and surrogates. An
        // invalid sequence yields only its lead byte and advances by one, so its continuation
        // bytes are then taken one by one; e.g. a lone E9 at the end of "caf\xE9" yields 0xE9.
        const std::uint32_t smallest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
        valid = valid && value >= smallest && value <= 0x10FFFF && !(value >= 0xD800 && value < 0xE000);
        out.push_back(valid ? value : lead);
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return out;
}

// Writes one unit or a surrogate pair, each unit in the requested order; e.g. 0x1F600 less 0x10000
// is 0xF600, giving D800+0x3D = D83D and DC00+0x200 = DE00.
void append_utf16(std::string& out, std::uint32_t code_point, bool big_endian)
{
    const auto unit = [&](std::uint32_t value) {
        const char high = static_cast<char>(value >> 8), low = static_cast<char>(value & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    if (code_point < 0x10000) {
        unit(code_point);
        return;
    }
    code_point -= 0x10000;
    unit(0xD800 + (code_point >> 10));
    unit(0xDC00 + (code_point & 0x3FF));
}

// scanf's "%d": leading white space, an optional sign, at least one digit.
// Out-of-range numbers saturate instead of being undefined.
bool scan_int(const char*& p, int& value)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* q = p;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    if (!std::isdigit(static_cast<unsigned char>(*q)))
        return false;
    long long number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*q)); ++q)
        number = std::min<long long>(number * 10 + (*q - '0'), static_cast<long long>(INT_MAX) + 1);
    number = negative ? -number : number;
    value = static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
    // p moves past the digits only on success; on failure it has still moved past the leading
    // white space.
    p = q;
    return true;
}

// "%d:%d:%d %d:%d:%d" in the manner of sscanf: stops at the first mismatch,
// leaving the values it did not reach untouched.
void scan_date(const std::string& text, int* values[6])
{
    const char* p = text.c_str();
    for (int i = 0; i < 6; ++i) {
        // Between the date and the time, any white space (or none) is skipped, as scanf's space
        // does; every other separator must be one colon. For example, text that ends after the
        // month sets only year and month.
        if (i == 3) {
            while (std::isspace(static_cast<unsigned char>(*p)))
                ++p;
        } else if (i > 0) {
            if (*p != ':')
                return;
            ++p;
        }
        if (!scan_int(p, *values[i]))
            return;
    }
}

}  // namespace

// Returns the first entry with the tag, or null; a later duplicate in the same IFD is never
// reached.
Texif_stl::ifd_entry* Texif_stl::find_entry_in(ifd_type& ifd, std::uint16_t tag)
{
    for (ifd_entry& entry : ifd.entries)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

const Texif_stl::ifd_entry* Texif_stl::find_entry_in(const ifd_type& ifd, std::uint16_t tag)
{
    // The const overload reuses the non-const search and hands the entry back as const only.
    return find_entry_in(const_cast<ifd_type&>(ifd), tag);
}

// The interoperability and maker note IFDs are not searched, so their tags are never found here.
Texif_stl::ifd_entry* Texif_stl::find_entry(std::uint16_t tag)
{
    for (ifd_type& ifd : ifds)
        if (ifd_entry* entry = find_entry_in(ifd, tag))
            return entry;
    if (ifd_entry* entry = find_entry_in(exif_ifd, tag))
        return entry;
    return find_entry_in(gps_ifd, tag);
}

const Texif_stl::ifd_entry* Texif_stl::find_entry(std::uint16_t tag) const
{
    return const_cast<Texif_stl*>(this)->find_entry(tag);
}

bool Texif_stl::remove_entry_in(ifd_type& ifd, std::uint16_t tag)
{
    auto found = std::find_if(ifd.entries.begin(), ifd.entries.end(),
                              [tag](const ifd_entry& entry) { return entry.tag == tag; });
    if (found == ifd.entries.end())
        return false;
    ifd.entries.erase(found);
    return true;
}

// Removes one entry per call: the one that find_entry would return, in the same search order.
bool Texif_stl::remove_entry(std::uint16_t tag)
{
    for (ifd_type& ifd : ifds)
        if (remove_entry_in(ifd, tag))
            return true;
    return remove_entry_in(exif_ifd, tag) || remove_entry_in(gps_ifd, tag);
}

// No check for an existing tag; the returned reference is invalidated by a later push onto the
// same IFD.
Texif_stl::ifd_entry& Texif_stl::add_entry(ifd_type& ifd, std::uint16_t tag, std::uint8_t type)
{
    ifd.entries.push_back(ifd_entry{tag, type, {}});
    return ifd.entries.back();
}

namespace {

// Tags that the EXIF standard places in the Exif IFD, where readers look.
bool belongs_in_exif_ifd(std::uint16_t tag)
{
    return tag == Texif_stl::tag_date_time_original || tag == Texif_stl::tag_date_time_digitized ||
           tag == Texif_stl::tag_user_comment || tag == Texif_stl::tag_offset_time ||
           tag == Texif_stl::tag_offset_time_original || tag == Texif_stl::tag_offset_time_digitized;
}

}  // namespace

void Texif_stl::create_tag(std::uint16_t tag)
{
    // With no IFDs, this builds a new EXIF block: a big-endian APP1 marker placed by add_marker,
    // an IFD0 with an empty description and an Exif IFD pointer, and an Exif IFD holding version
    // 0210. The other sub-IFDs are emptied.
    if (ifds.empty()) {
        motorola = true;
        add_marker(marker{marker_app1, {}, true});
        ifd_type ifd0;
        add_entry(ifd0, tag_image_description, 2);
        add_entry(ifd0, tag_exif_ifd, 4);
        exif_ifd.clear();
        add_entry(exif_ifd, tag_exif_version, 7).data = {'0', '2', '1', '0'};
        ifds.push_back(std::move(ifd0));
        gps_ifd.clear();
        interop_ifd.clear();
        maker_note_ifd.clear();
    }
    // Other tags go into IFD0, unless a searched IFD already holds them.
    if (!belongs_in_exif_ifd(tag)) {
        if (!find_entry(tag))
            add_entry(ifds.front(), tag, 7);
        return;
    }
    // The Exif IFD must be reachable from IFD0 and, when it has no entries, gets a version entry.
    if (!find_entry(tag_exif_ifd))
        add_entry(ifds.front(), tag_exif_ifd, 4);
    if (exif_ifd.entries.empty())
        add_entry(exif_ifd, tag_exif_version, 7).data = {'0', '2', '1', '0'};
    // An earlier writer may have put the tag in a main IFD, where readers
    // that follow the standard do not look: it moves to the Exif IFD.
    bool in_exif_ifd = find_entry_in(exif_ifd, tag) != nullptr;
    for (ifd_type& ifd : ifds) {
        // Every copy in the main IFDs is removed. Only the first one moves, and only when the Exif
        // IFD had none, so an entry already in the Exif IFD wins.
        while (ifd_entry* stray = find_entry_in(ifd, tag)) {
            if (!in_exif_ifd)
                exif_ifd.entries.push_back(*stray);
            in_exif_ifd = true;
            remove_entry_in(ifd, tag);
        }
    }
    if (!in_exif_ifd)
        add_entry(exif_ifd, tag, 7);
}

std::string Texif_stl::get_string(std::uint16_t tag) const
{
    // The raw bytes are returned, including the trailing NUL of an ASCII value, or an empty string
    // when no searched IFD has the tag.
    const ifd_entry* entry = find_entry(tag);
    if (!entry)
        return {};
    return std::string(entry->data.begin(), entry->data.end());
}

void Texif_stl::set_string(std::uint16_t tag, const std::string& value, std::uint8_t type)
{
    // The comparison counts the NUL that a type 2 value ends with: a stored "abc\0" matches "abc"
    // and nothing is written. Once modified is true, every set rewrites its entry.
    if (!modified) {
        const std::string current = get_string(tag);
        const std::size_t expected_size = value.size() + (type == 2 ? 1 : 0);
        modified = current.size() != expected_size || current.compare(0, value.size(), value) != 0;
    }
    if (!modified)
        return;
    // Clearing an absent type 2 tag counts as a change, since the empty stored text differs from
    // the expected single NUL. create_tag then runs before the removal, so it may build the IFD
    // skeleton or move copies first.
    create_tag(tag);
    ifd_entry* entry = find_entry(tag);
    if (!entry)
        return;
    if (value.empty()) {
        remove_entry(tag);
        return;
    }
    // The type is overwritten, so an entry found with another type takes the new one.
    entry->type = type;
    entry->data.assign(value.begin(), value.end());
    if (type == 2)
        entry->data.push_back(0);
}

void Texif_stl::set_date(std::uint16_t tag, int year, int month, int day, int hour, int minute, int second)
{
    // A month and a day that are both zero mean no date, and the entry is removed.
    if (month == 0 && day == 0) {
        set_string(tag, {}, 2);
        return;
    }
    char text[64];
    // Fields are zero-padded to EXIF's fixed form, e.g. month 5 becomes "05"; wider or negative
    // numbers lengthen the text, which snprintf cuts at 63 characters.
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    set_string(tag, text, 2);
}

std::string Texif_stl::get_image_description() const { return get_string(tag_image_description); }
std::string Texif_stl::get_artist() const { return get_string(tag_artist); }

std::string Texif_stl::get_user_comment() const
{
    const std::string stored = get_string(tag_user_comment);
    // A value no longer than its 8-byte prefix holds no text. Any prefix other than UNICODE, ASCII
    // included, returns the bytes after it unchanged, trailing NULs and all.
    if (stored.size() <= user_comment_prefix_size)
        return {};
    const std::string text = stored.substr(user_comment_prefix_size);
    if (stored.compare(0, user_comment_prefix_size, user_comment_unicode_prefix, user_comment_prefix_size) == 0) {
        std::size_t start = 0;
        // The guess of the UTF-16 order starts from the EXIF block's byte order.
        const bool big_endian = utf16_big_endian(text, exif_motorola, start);
        return utf16_to_utf8(text.substr(start), big_endian);
    }
    return text;
}

bool Texif_stl::get_date_time_original(int& year, int& month, int& day, int& hour, int& minute,
                                       int& second) const
{
    return get_date(tag_date_time_original, year, month, day, hour, minute, second);
}

bool Texif_stl::get_date(std::uint16_t tag, int& year, int& month, int& day, int& hour, int& minute,
                         int& second) const
{
    // All six outputs are zeroed first, so fields the scan does not reach stay 0; text that stops
    // before a valid month and day returns false.
    year = month = day = hour = minute = second = 0;
    const std::string stored = get_string(tag);
    if (stored.empty())
        return false;
    int* values[6] = {&year, &month, &day, &hour, &minute, &second};
    scan_date(stored, values);
    // The year is never range-checked, and the day is checked only against 1 to 31, whatever the
    // month.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 59;
}

void Texif_stl::set_image_description(const std::string& text) { set_string(tag_image_description, text, 2); }
void Texif_stl::set_artist(const std::string& text) { set_string(tag_artist, text, 2); }

void Texif_stl::set_user_comment(const std::string& text)
{
    if (text.empty()) {
        // An empty comment takes the type 2 path, so the entry is removed.
        set_string(tag_user_comment, text, 2);
        return;
    }
    // EXIF's ASCII is 7-bit: other text is written as UTF-16 in the block's
    // byte order, as exiftool writes it.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    // The prefix is copied with an explicit length because it contains NUL bytes.
    std::string value(ascii ? user_comment_ascii_prefix : user_comment_unicode_prefix, user_comment_prefix_size);
    if (ascii) {
        value += text;
    } else {
        // Each code point, including a Latin-1 fallback byte, becomes UTF-16 in the block's byte
        // order, which is where get_user_comment's guess starts; no byte order mark is written.
        for (std::uint32_t code_point : code_points(text))
            append_utf16(value, code_point, exif_motorola);
    }
    // Type 7 (UNDEFINED), so set_string appends no NUL.
    set_string(tag_user_comment, value, 7);
}

void Texif_stl::set_date_time_original(int year, int month, int day, int hour, int minute, int second)
{
    set_date(tag_date_time_original, year, month, day, hour, minute, second);
}

void Texif_stl::set_date_time(int year, int month, int day, int hour, int minute, int second)
{
    set_date(tag_date_time, year, month, day, hour, minute, second);
}

void Texif_stl::set_date_time_digitized(int year, int month, int day, int hour, int minute, int second)
{
    set_date(tag_date_time_digitized, year, month, day, hour, minute, second);
}
