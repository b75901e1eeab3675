// The TIFF header and the IFD tree of an EXIF APP1 segment.
#include "exif/exif_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// read_ifd rejects a table with more entries than this, and also one with zero or a negative
// count.
constexpr int max_entries_per_ifd = 300;
// Checked before the count is multiplied by the type size, so the byte size of a value stays
// bounded before anything is allocated for it.
constexpr std::uint32_t max_value_count = 204800;
// At most this many leading bytes of each external value are traced.
constexpr std::size_t dumped_bytes = 30;

// Trace lines for one kind of sub-IFD pointer in read_sub_ifd; when already_read is set and the
// target IFD already holds entries, a second pointer of that kind is not followed.
struct sub_ifd_kind {
    const char* first;
    const char* success;
    const char* failure;
    const char* already_read;  // null when the kind has no guard
};

}  // namespace

// Resets what belongs to one EXIF block; the block number it advances is stamped into each entry's
// source_block. ifd_offsets_read, value_bytes and sub_ifd_depth are not reset here, so they carry
// over to the next block.
void Texif_stl::read_state::start_block()
{
    ++block;
    ifd0_offset = 0;
    regenerated.clear();
    maker_note_seen = false;
    maker_note_end = 0;
    maker_note_depth = 0;
}

// Maker note bytes only raise a high-water mark, maker_note_end; every other range is kept in
// regenerated.
void Texif_stl::read_state::note_range(std::uint64_t start, std::uint64_t end, bool of_maker_note)
{
    if (of_maker_note)
        maker_note_end = std::max(maker_note_end, end);
    else
        regenerated.emplace_back(start, end);
}

// True when [start, end) is covered by regenerated ranges with no gap but padding and no maker
// note byte ends past start. Example: ranges (8,35) and (36,50), start 8, end 50: covered goes 8
// to 35, then 36 is reached because 35 is odd, then covered is 50 and reaches(50,50) holds.
bool Texif_stl::read_state::only_regenerated(std::uint64_t start, std::uint64_t end) const
{
    if (maker_note_end > start)
        return false;
    std::vector<range> sorted = regenerated;
    std::sort(sorted.begin(), sorted.end());
    // One byte after an odd end is the padding that puts the next IFD or
    // value on a word boundary.
    const auto reaches = [](std::uint64_t covered, std::uint64_t next) {
        return next <= covered || (covered % 2 == 1 && next == covered + 1);
    };
    std::uint64_t covered = start;
    for (const range& r : sorted) {
        // A range ending at or before what is covered adds nothing, including ranges lying wholly
        // before start.
        if (r.second <= covered)
            continue;
        if (!reaches(covered, r.first))
            return false;
        covered = r.second;
    }
    return reaches(covered, end);
}

// Reads "Exif" and its identifier, the byte order mark, the check value 42 and IFD0's offset, then
// follows the chain of next-IFD links. Every offset is counted from base, the position of the byte
// order mark.
bool Texif_stl::read_exif_block(file_reader& file, read_state& state)
{
    state.start_block();
    // Seven zeroed bytes so the traced string always ends; the comparison below covers "Exif" and
    // the zero after it, not the sixth byte.
    char identifier[7] = {};
    if (!file.read(identifier, 6)) {
        trace("Bad exif string\n");
        return false;
    }
    trace("EXIF string read = %s\n", identifier);
    if (std::memcmp(identifier, "Exif", 5) != 0) {
        trace("Bad exif string\n");
        return false;
    }

    const std::int64_t base = file.position();
    char alignment[3] = {};
    if (!file.read(alignment, 2))
        return false;
    trace("ALIGNMENT string read = %s\n", alignment);
    // Any mark other than "MM" is read as Intel order.
    motorola = std::memcmp(alignment, "MM", 2) == 0;
    trace("%s byte order\n", motorola ? "MOTOROLA" : "INTEL");

    std::uint16_t check = 0;
    if (!read_u16(file, check))
        return false;
    trace("Exif check value read = %02x\n", check);
    if (check != 42) {
        trace("Bad Exif check value (should be %02x)\n", 42);
        return false;
    }
    // Only a block that passed its checks gives the order, and only the one
    // whose IFDs come first: its values are the ones written back as IFD0's.
    if (ifds.empty())
        exif_motorola = motorola;

    std::uint32_t first_offset = 0;
    if (!read_u32(file, first_offset))
        return false;
    trace("Offset of data = %d\n", static_cast<int>(first_offset - 8));
    state.ifd0_offset = first_offset;
    file.seek(base + first_offset);

    for (;;) {
        trace("Reading IFD%d\n", static_cast<int>(ifds.size()));
        // Positions of every IFD read, shared with read_sub_ifd, so a link back to one already
        // read is not followed again.
        state.ifd_offsets_read.insert(file.position());
        ifd_type ifd;
        if (!read_ifd(file, ifd, base, state))
            return false;  // the main IFDs completed before stay in ifds
        ifds.push_back(std::move(ifd));

        std::uint32_t next_offset = 0;
        if (!read_u32(file, next_offset)) {
            trace("   Next IFD offset beyond the end of the file\n");
            return false;
        }
        // The chain ends on a zero link or on a link to an IFD already read; both end with the
        // thumbnail read.
        const bool chain_ends = next_offset == 0;
        if (!chain_ends && state.ifd_offsets_read.count(base + next_offset)) {
            trace("   Next IFD at offset %u was already read: end of the chain\n", next_offset);
        } else if (!chain_ends) {
            file.seek(base + next_offset);
            continue;
        }
        read_thumbnail(file, base, state);
        if (thumbnail.empty() && names_thumbnail_bytes())
            remove_thumbnail();
        return true;
    }
}

// present stays false unless the whole table is read; on failure the entries appended before it
// remain in ifd.
bool Texif_stl::read_ifd(file_reader& file, ifd_type& ifd, std::int64_t base, read_state& state)
{
    ifd.present = false;
    if (&ifd == &maker_note_ifd && !read_maker_note_header(file, ifd))
        return false;

    // Counted from base; the range below is noted only when this is not negative.
    const std::int64_t start = file.position() - base;
    std::uint16_t raw_count = 0;
    if (!read_u16(file, raw_count))
        return false;
    // Read as signed, so a count of 0x8000 or more becomes negative and is rejected; valid counts
    // are 1 to 300.
    const int count = static_cast<std::int16_t>(raw_count);
    trace("   IFD has %d (%x) entrie(s)\n", count, count);
    if (count <= 0 || count > max_entries_per_ifd)
        return false;

    for (int i = 0; i < count; ++i) {
        if (!read_entry(file, ifd, i, base, state))
            return false;
    }
    // The table and the next-IFD field that generation writes after it.
    if (start >= 0)
        state.note_range(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(start) + 2 + 12 * count + 4,
                         state.maker_note_depth > 0);
    trace("   OK, IFD read.\n");
    ifd.present = true;
    return true;
}

bool Texif_stl::read_entry(file_reader& file, ifd_type& ifd, int index, std::int64_t base,
                           read_state& state)
{
    std::uint16_t tag = 0;
    std::uint16_t raw_type = 0;
    if (!read_u16(file, tag) || !read_u16(file, raw_type))
        return false;
    // Also read as signed; types 0 to 12 are accepted.
    const int type = static_cast<std::int16_t>(raw_type);
    if (type < 0 || type > 12) {
        trace("   Invalid data type %d (%x) for tag %d\n", type, type, tag);
        return false;
    }
    std::uint32_t count = 0;
    std::uint8_t value_field[4];
    if (!read_u32(file, count) || !file.read(value_field, sizeof value_field))
        return false;
    // Decoded in the block's byte order; it is an offset only when the value does not fit the
    // field.
    const std::uint32_t offset = get_u32(value_field);
    trace("   %03d. IFD tag = %04x, type = %d (%x), size = %d (%x)\n", index, tag, type, type,
          static_cast<int>(count), count);
    if (count > max_value_count) {
        trace("   Invalid SIZE !");
        return false;
    }

    ifd_entry entry;
    entry.tag = tag;
    entry.type = static_cast<std::uint8_t>(type);
    entry.source_block = state.block;
    // Every tag is offered to read_sub_ifd first; tags that name no sub-IFD return false at once.
    const bool read_as_sub_ifd = read_sub_ifd(file, tag, offset, base, state);
    const std::size_t size = static_cast<std::size_t>(type_size(type)) * count;
    // The source offset and count are kept only for values stored outside the entry or followed as
    // IFDs, which are the entries whose bytes can be found again in a kept block.
    if (read_as_sub_ifd || size > 4) {
        entry.source_offset = offset;
        entry.source_count = count;
    }
    if (tag == tag_maker_note)
        state.maker_note_seen = true;
    // A maker note's bytes always count as maker note, even when read raw; a pointer followed as a
    // sub-IFD adds no range here, since read_ifd noted its table.
    if (size > 4 && (tag == tag_maker_note || !read_as_sub_ifd))
        state.note_range(offset, std::uint64_t{offset} + size, tag == tag_maker_note || state.maker_note_depth > 0);
    // The sub-IFD may have been read into this very IFD; `ifd` is a stable
    // reference, so appending below stays valid.
    if (!read_as_sub_ifd) {
        // A value of up to 4 bytes is taken from the leading bytes of the value field.
        if (size <= 4) {
            trace("        Value = %02x %02x %02x %02x, Bytes = %d\n", value_field[0], value_field[1],
                  value_field[2], value_field[3], static_cast<int>(size));
            entry.data.assign(value_field, value_field + size);
        } else {
            trace("        Offset = %08x, Bytes = %d\n", offset, static_cast<int>(size));
            // value_bytes totals every block of the file; subtracting it from the limit, rather
            // than adding size to it, cannot overflow.
            if (size > read_state::max_value_bytes - state.value_bytes) {
                trace("        %d more value bytes exceed what one file may hold!\n", static_cast<int>(size));
                return false;
            }
            // Offsets count from base, so the absolute position is base + offset.
            if (!read_external_value(file, base + offset, size, entry.data))
                return false;
            state.value_bytes += size;
        }
    }
    ifd.entries.push_back(std::move(entry));
    return true;
}

// Checks the range against the file size before resizing data, reads it, and restores the reader's
// position on success so the caller reads the next entry where it left off.
bool Texif_stl::read_external_value(file_reader& file, std::int64_t position, std::size_t size,
                                    std::vector<std::uint8_t>& data)
{
    const std::int64_t saved = file.position();
    // Refuse sizes past the end before allocating for them.
    if (position < 0 || position > file.size() || static_cast<std::int64_t>(size) > file.size() - position) {
        trace("        failed to read %d bytes from file!\n", static_cast<int>(size));
        return false;
    }
    data.resize(size);
    file.seek(position);
    if (!file.read(data.data(), size)) {
        trace("        failed to read %d bytes from file!\n", static_cast<int>(size));
        return false;
    }
    file.seek(saved);
    if (tracer) {
        trace("        Ok, %d bytes read from file. First bytes are:\n", static_cast<int>(size));
        trace("        '");
        for (std::size_t i = 0; i < size && i < dumped_bytes; ++i) {
            // Control bytes are traced as their decimal value in angle brackets.
            if (data[i] < 32)
                trace("<%02d>", data[i]);
            else
                trace("%c", data[i]);
        }
        trace("'\n");
    }
    return true;
}

// Reads the IFD that a tag points at into the object's own IFD for that kind; a false return makes
// read_entry keep the entry as an ordinary value.
bool Texif_stl::read_sub_ifd(file_reader& file, std::uint16_t tag, std::uint32_t offset, std::int64_t base,
                             read_state& state)
{
    static constexpr sub_ifd_kind exif_kind{"   ----> Tag is SUBIFD. Reading Sub-IFD:\n",
                                            "   ----> SUBIFD read.\n",
                                            "   ----> failed to read SUBIFD, read it normally.\n", nullptr};
    static constexpr sub_ifd_kind gps_kind{"   ----> Tag is GPSIFD. Reading GPS-IFD:\n",
                                           "   ----> GPSIFD read.\n",
                                           "   ----> failed to read GPSIFD, read it normally.\n", nullptr};
    static constexpr sub_ifd_kind interop_kind{"   ----> Tag is INTEROP IFD. Reading INTEROP-IFD:\n",
                                               "   ----> INTEROP IFD read.\n",
                                               "   ----> failed to read INTEROP IFD, read it normally.\n",
                                               "   ----> INTEROP IFD already read !\n"};
    static constexpr sub_ifd_kind maker_note_kind{"   ----> Tag is MAKER_NOTE_IFD. Reading:\n",
                                                  "   ----> MAKER NOTE IFD read.\n",
                                                  "   ----> read MAKER NOTE IFD normally.\n",
                                                  "   ----> MAKER_NOTE_IFD already read !\n"};
    const sub_ifd_kind* kind = nullptr;
    ifd_type* target = nullptr;
    switch (tag) {
    case tag_exif_ifd: kind = &exif_kind; target = &exif_ifd; break;
    case tag_gps_ifd: kind = &gps_kind; target = &gps_ifd; break;
    case tag_interop_ifd: kind = &interop_kind; target = &interop_ifd; break;
    case tag_maker_note: kind = &maker_note_kind; target = &maker_note_ifd; break;
    default: return false;
    }

    trace("%s", kind->first);
    const std::int64_t position = base + offset;
    bool read = false;
    if (kind->already_read && !target->entries.empty()) {
        trace("%s", kind->already_read);
    } else if (state.ifd_offsets_read.count(position)) {
        trace("   ----> IFD at offset %u was already read\n", offset);
    } else if (state.sub_ifd_depth >= read_state::max_sub_ifd_depth) {
        trace("   ----> sub-IFDs nested too deeply\n");
    } else {
        const std::int64_t saved = file.position();
        // Inserted before reading, so an IFD pointing at itself stops at the check above.
        state.ifd_offsets_read.insert(position);
        ++state.sub_ifd_depth;
        file.seek(position);
        const bool maker_note = target == &maker_note_ifd;
        // Raised while a maker note IFD is read, so every range inside it counts toward
        // maker_note_end.
        state.maker_note_depth += maker_note;
        read = read_ifd(file, *target, base, state);
        state.maker_note_depth -= maker_note;
        --state.sub_ifd_depth;
        // Back at the entry after the pointer, so the enclosing table reads on.
        file.seek(saved);
    }
    trace("%s", read ? kind->success : kind->failure);
    return read;
}
