// Generation of the EXIF block from the IFD tree. A block without a maker
// note is laid out anew, every offset computed. A block read with a maker note
// keeps its bytes where they were (see kept_block): the IFDs follow them,
// pointing back at every value found unchanged among them.
#include "exif/exif_internal.h"

#include <algorithm>

namespace {

constexpr std::uint32_t tiff_header_position = 6;  // after "Exif" and two zero bytes

std::uint32_t tiff_offset(const std::vector<std::uint8_t>& out)
{
    return static_cast<std::uint32_t>(out.size() - tiff_header_position);
}

// TIFF wants every IFD and every value outside its entry on a word boundary
// (an even TIFF offset); one zero byte of padding puts the next one there.
void pad_to_word(std::vector<std::uint8_t>& out)
{
    if (tiff_offset(out) % 2)
        out.push_back(0);
}

// Value fields still to be filled once the pointed-to data is placed, with
// the width their entry's type gives them (a SHORT offset has two bytes). An
// IFD may hold a kind twice; every such field then gets the one regenerated
// copy instead of a zero offset.
struct field {
    std::size_t position;
    bool is_short;
};
using positions = std::vector<field>;
struct pending_pointers {
    positions exif;
    positions gps;
    positions interop;
    positions maker_note;
    positions thumbnail;
};

void put_field(const Texif_stl& document, std::vector<std::uint8_t>& out, const field& at, std::uint32_t value)
{
    if (!at.is_short) {
        document.put_u32(out, at.position, value);
        return;
    }
    std::vector<std::uint8_t> bytes;
    document.put_u16(bytes, static_cast<std::uint16_t>(value));
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at.position));
}

void fill(const Texif_stl& document, std::vector<std::uint8_t>& out, const positions& fields, std::uint32_t value)
{
    for (const field& at : fields)
        put_field(document, out, at, value);
}

bool is_short_type(std::uint8_t type) { return type == 3; }


// An offset or length keeps its entry's type when that is SHORT; any other
// type becomes LONG, the type a pointer must have to be followed.
std::uint16_t number_type(std::uint8_t type) { return is_short_type(type) ? 3 : 4; }

// Appends count 1 and an empty value field of the entry's width; returns it.
field append_number_field(const Texif_stl& document, std::vector<std::uint8_t>& out, std::uint8_t type)
{
    document.put_u32(out, 1);
    const field at{out.size(), is_short_type(type)};
    document.put_u32(out, 0);
    return at;
}

// Where the first byte of `size` stored bytes of the kept block lie in the
// output, when they lie among the kept bytes; else none.
const std::uint8_t* kept_bytes(const Texif_stl::kept_block& kept, const Texif_stl::ifd_entry& entry,
                               std::uint64_t offset, std::uint64_t size)
{
    constexpr std::uint64_t identifier_size = 6;
    if (entry.source_block != kept.number || identifier_size + offset + size > kept.bytes.size())
        return nullptr;
    return kept.bytes.data() + identifier_size + offset;
}

}  // namespace

bool Texif_stl::keeps_source_block() const
{
    return exif_source.bytes.size() >= tiff_header_position + 8 && exif_source.motorola == exif_motorola;
}

std::size_t Texif_stl::generate_exif_data(std::vector<std::uint8_t>& out)
{
    trace("Generate exif_data for writting\n");
    motorola = exif_motorola;
    generation_state state;
    const std::uint8_t order_mark = motorola ? 'M' : 'I';
    if (keeps_source_block()) {
        // The block as read stays where it was; IFD0 and all that is
        // regenerated follow it, starting on a word boundary.
        trace("  Keeping %d bytes of the block in place\n", static_cast<int>(exif_source.bytes.size()));
        state.kept = &exif_source;
        out = exif_source.bytes;
        out[tiff_header_position] = out[tiff_header_position + 1] = order_mark;
        pad_to_word(out);
        put_u32(out, tiff_header_position + 4, tiff_offset(out));
    } else {
        out.assign({'E', 'x', 'i', 'f', 0, 0, order_mark, order_mark});
        put_u16(out, 42);
        put_u32(out, 8);
    }
    for (std::size_t i = 0; i < ifds.size(); ++i) {
        trace("  Generate ifd n\xC2\xB0%d\n", static_cast<int>(i + 1));
        generate_ifd(out, ifds[i], i + 1 == ifds.size(), i == 1, state);
    }
    return ifds.size();
}

// With a kept block: writes the count and value field of an entry whose
// value is found among the kept bytes, pointing there; `type` is the type
// already written for it. The maker note is always kept where it lies,
// whether it was read as an IFD or raw.
bool Texif_stl::generate_in_place(std::vector<std::uint8_t>& out, const ifd_entry& entry, std::uint8_t type,
                                  bool is_ifd1, bool is_pointer, const generation_state& state)
{
    if (!state.kept)
        return false;
    const kept_block& kept = *state.kept;
    const std::uint64_t size = std::uint64_t{entry.source_count} * static_cast<std::uint64_t>(type_size(entry.type));
    if (entry.tag == tag_maker_note && size > 4 && entry.data.empty()) {
        if (!kept_bytes(kept, entry, entry.source_offset, size))
            return false;
        trace("       = MAKER_NOTE kept in place\n");
        put_u32(out, entry.source_count);
        put_u32(out, entry.source_offset);
        return true;
    }
    if (is_ifd1 && (entry.tag == tag_strip_offsets || entry.tag == tag_jpeg_if_offset)) {
        std::uint32_t offset = 0;
        const std::uint8_t* bytes = first_number(*this, entry, offset)
                                        ? kept_bytes(kept, entry, offset, thumbnail.size())
                                        : nullptr;
        if (thumbnail.empty() || !bytes || !std::equal(thumbnail.begin(), thumbnail.end(), bytes))
            return false;
        trace("       = thumbnail kept in place\n");
        put_field(*this, out, append_number_field(*this, out, type), offset);
        return true;
    }
    // A pointer to a regenerated IFD must point at the new copy.
    if (is_pointer || entry.data.size() <= 4 || entry.data.size() != size)
        return false;
    const std::uint8_t* bytes = kept_bytes(kept, entry, entry.source_offset, size);
    if (!bytes || !std::equal(entry.data.begin(), entry.data.end(), bytes))
        return false;
    trace("       = other entry with data kept in place (size = %d)\n", static_cast<int>(entry.count()));
    put_u32(out, entry.count());
    put_u32(out, entry.source_offset);
    return true;
}

void Texif_stl::generate_ifd(std::vector<std::uint8_t>& out, ifd_type& ifd, bool no_next_link, bool is_ifd1,
                             generation_state& state)
{
    if (!ifd.header.empty()) {
        trace("   ifd has header\n");
        out.insert(out.end(), ifd.header.begin(), ifd.header.end());
    }
    pending_pointers pending;

    // Ascending tags, as TIFF requires of every IFD: readers may search them.
    std::stable_sort(ifd.entries.begin(), ifd.entries.end(),
                     [](const ifd_entry& a, const ifd_entry& b) { return a.tag < b.tag; });
    const std::size_t count = ifd.entries.size();

    trace("   ifd has %d entries\n", static_cast<int>(count));
    put_u16(out, static_cast<std::uint16_t>(count));

    std::vector<std::uint8_t> externs;
    std::vector<std::size_t> extern_fixups;
    int number = 0;
    for (const ifd_entry& entry : ifd.entries) {
        trace("       generate entry %d : type = %d, tag = %X\n", ++number, entry.type, entry.tag);
        put_u16(out, entry.tag);

        // A pointer to a sub-IFD that is being generated right now (it points
        // into itself) is written as an ordinary entry: regenerating it would
        // never end. A sub-IFD pointer stored with another type than LONG
        // would not be followed by readers, so it is written as a LONG.
        positions* pointer = nullptr;
        const char* pointer_line = nullptr;
        std::uint8_t type = entry.type;
        if (entry.tag == tag_exif_ifd && !state.exif) {
            pointer = &pending.exif;
            pointer_line = "       = SUB_IFD entry\n";
            type = 4;
        } else if (entry.tag == tag_gps_ifd && gps_ifd.present && !state.gps) {
            pointer = &pending.gps;
            pointer_line = "       = GPS_IFD entry\n";
            type = 4;
        } else if (entry.tag == tag_interop_ifd && interop_ifd.present && !state.interop) {
            pointer = &pending.interop;
            pointer_line = "       = INTEROP_IFD entry\n";
            type = 4;
        } else if (entry.tag == tag_maker_note && maker_note_ifd.present && !state.maker_note) {
            pointer = &pending.maker_note;
            pointer_line = "       = MAKER_NOTE_IFD entry\n";
        } else if (is_ifd1 && !thumbnail.empty() && (entry.tag == tag_strip_offsets || entry.tag == tag_jpeg_if_offset)) {
            pointer = &pending.thumbnail;
            pointer_line = "       = STRIP_OFFSET or JPEG_IF_OFFSET entry\n";
            type = number_type(entry.type);
        }
        // Without thumbnail bytes, these tags name none and keep their values.
        const bool thumbnail_length = !pointer && is_ifd1 && !thumbnail.empty() &&
                                      (entry.tag == tag_strip_byte_counts || entry.tag == tag_jpeg_if_byte_count);
        if (thumbnail_length)
            type = number_type(entry.type);
        put_u16(out, type);

        if (generate_in_place(out, entry, type, is_ifd1, pointer != nullptr, state))
            continue;
        if (pointer) {
            trace("%s", pointer_line);
            // The maker note's type is its bytes'; its offset is a LONG.
            pointer->push_back(append_number_field(*this, out, pointer == &pending.maker_note ? 4 : type));
        } else if (thumbnail_length) {
            trace("       = STRIP_BYTE_COUNTS or JPEG_IF_BYTE_COUNT entry\n");
            put_field(*this, out, append_number_field(*this, out, type), static_cast<std::uint32_t>(thumbnail.size()));
        } else {
            const std::uint32_t values = entry.count();
            put_u32(out, values);
            if (entry.data.size() <= 4) {
                trace("       = other entry with local data (size = %d)\n", static_cast<int>(values));
                out.insert(out.end(), entry.data.begin(), entry.data.end());
                out.insert(out.end(), 4 - entry.data.size(), 0);
            } else {
                trace("       = other entry with data in externs (size = %d)\n", static_cast<int>(values));
                extern_fixups.push_back(out.size());
                put_u32(out, static_cast<std::uint32_t>(externs.size()));
                externs.insert(externs.end(), entry.data.begin(), entry.data.end());
                if (externs.size() % 2)
                    externs.push_back(0);
            }
        }
    }

    const std::size_t next_link = out.size();
    put_u32(out, 0);

    pad_to_word(out);  // after a maker note's header of odd length
    const std::uint32_t externs_offset = tiff_offset(out);
    out.insert(out.end(), externs.begin(), externs.end());
    for (std::size_t position : extern_fixups)
        put_u32(out, position, get_u32(out.data() + position) + externs_offset);

    struct sub_ifd {
        const positions& fields;
        ifd_type& ifd;
        bool& generating;
    };
    for (const sub_ifd& sub : {sub_ifd{pending.exif, exif_ifd, state.exif},
                               sub_ifd{pending.gps, gps_ifd, state.gps},
                               sub_ifd{pending.interop, interop_ifd, state.interop}}) {
        if (sub.fields.empty())
            continue;
        pad_to_word(out);
        fill(*this, out, sub.fields, tiff_offset(out));
        sub.generating = true;
        generate_ifd(out, sub.ifd, true, false, state);
        sub.generating = false;
    }
    if (!pending.maker_note.empty()) {
        pad_to_word(out);
        fill(*this, out, pending.maker_note, tiff_offset(out));
        const std::size_t start = out.size();
        state.maker_note = true;
        generate_ifd(out, maker_note_ifd, true, false, state);
        state.maker_note = false;
        for (const field& at : pending.maker_note)
            put_u32(out, at.position - 4, static_cast<std::uint32_t>(out.size() - start));
    }
    if (!pending.thumbnail.empty()) {
        pad_to_word(out);
        fill(*this, out, pending.thumbnail, tiff_offset(out));
        out.insert(out.end(), thumbnail.begin(), thumbnail.end());
    }
    if (!no_next_link) {
        pad_to_word(out);
        put_u32(out, next_link, tiff_offset(out));
    }
}
