// The thumbnail image of IFD1, held as bytes so that it survives regeneration.
#include "exif/exif_internal.h"

// Finds the thumbnail through IFD1's offset and byte-count entries, reads its bytes into memory
// and can later delete it with its entries. read_thumbnail chooses the entry pair from
// Compression: strips for 1 unless only the JPEG pair exists, and the JPEG pair for 6 or when
// Compression is absent. Offsets count from base, and the reader's position is restored so the
// caller's walk continues. first_number reads two bytes through get_u16 for type 3 or 8, and four
// through get_u32 otherwise. A thumbnail read through an entry of the current block records its
// byte range in the read state as regenerated.
bool first_number(const Texif_stl& document, const Texif_stl::ifd_entry& entry, std::uint32_t& value)
{
    if (entry.type == 3 || entry.type == 8) {
        if (entry.data.size() < 2)
            return false;
        value = document.get_u16(entry.data.data());
        return true;
    }
    if (entry.data.size() < 4)
        return false;
    value = document.get_u32(entry.data.data());
    return true;
}

bool Texif_stl::has_jpeg_thumbnail_tags() const
{
    return ifds.size() >= 2 && find_entry_in(ifds[1], tag_jpeg_if_offset) &&
           find_entry_in(ifds[1], tag_jpeg_if_byte_count);
}

// Tags of IFD1 that promise thumbnail bytes: a length above 0. Without them
// (Compression alone, a zero length) nothing can dangle, and the tags are
// another program's to keep.
bool Texif_stl::names_thumbnail_bytes() const
{
    if (ifds.size() < 2)
        return false;
    for (std::uint16_t tag : {tag_strip_byte_counts, tag_jpeg_if_byte_count}) {
        const ifd_entry* length = find_entry_in(ifds[1], tag);
        std::uint32_t value = 0;
        // A length entry whose value cannot be read counts as naming bytes, as does any length
        // above zero.
        if (length && (!first_number(*this, *length, value) || value > 0))
            return true;
    }
    return false;
}

void Texif_stl::read_thumbnail(file_reader& file, std::int64_t base, read_state& state)
{
    // Any earlier thumbnail is dropped first, so every early return leaves none.
    thumbnail.clear();
    if (ifds.size() < 2)
        return;
    const ifd_entry* compression_entry = find_entry_in(ifds[1], tag_compression);
    if (!compression_entry) {
        trace("COMPRESSION Tag %04x not found : no thumbnail image\n", tag_compression);
        // Many cameras leave Compression out of IFD1 and still give the
        // JPEG thumbnail's offset and length; dropping it would lose it.
        if (has_jpeg_thumbnail_tags()) {
            trace("   JPEG thumbnail tags found: reading thumbnail image\n");
            read_thumbnail_through(file, base, tag_jpeg_if_offset, tag_jpeg_if_byte_count, state);
        }
        return;
    }
    trace("COMPRESSION Tag %04x found : reading thumbnail image\n", tag_compression);
    std::uint32_t compression_value = 0;
    // An unreadable Compression value becomes -1, which falls to the unsupported branch.
    const int compression =
        first_number(*this, *compression_entry, compression_value) ? static_cast<int>(compression_value) : -1;
    trace("   Compression value = %d\n", compression);

    if (compression == 1) {
        // A JPEG thumbnail mislabelled as uncompressed has no strips, only
        // the JPEG interchange tags.
        const bool strips = find_entry_in(ifds[1], tag_strip_offsets) && find_entry_in(ifds[1], tag_strip_byte_counts);
        if (!strips && has_jpeg_thumbnail_tags())
            read_thumbnail_through(file, base, tag_jpeg_if_offset, tag_jpeg_if_byte_count, state);
        else
            read_thumbnail_through(file, base, tag_strip_offsets, tag_strip_byte_counts, state);
    } else if (compression == 6) {
        read_thumbnail_through(file, base, tag_jpeg_if_offset, tag_jpeg_if_byte_count, state);
    } else {
        trace("   Unsupported compression value!\n");
    }
}

void Texif_stl::read_thumbnail_through(file_reader& file, std::int64_t base, std::uint16_t offset_tag,
                                       std::uint16_t length_tag, read_state& state)
{
    const ifd_type& ifd1 = ifds[1];
    trace("   Searching for offset tag %04x\n", offset_tag);
    const ifd_entry* offset_entry = find_entry_in(ifd1, offset_tag);
    std::uint32_t offset = 0;
    if (!offset_entry || !first_number(*this, *offset_entry, offset)) {
        trace("   Offset tag not found!\n");
        return;
    }
    trace("   Searching for byte-count tag %04x\n", length_tag);
    const ifd_entry* length_entry = find_entry_in(ifd1, length_tag);
    std::uint32_t length = 0;
    if (!length_entry || !first_number(*this, *length_entry, length)) {
        trace("   Byte-count tag not found!\n");
        return;
    }
    trace("   Byte count = %d\n", static_cast<int>(length));
    // The length comes from the file, so max_thumbnail_size bounds the allocation before any read.
    if (length > max_thumbnail_size) {
        trace("   Byte count too big!\n");
        return;
    }

    const std::int64_t saved = file.position();
    thumbnail.resize(length);
    // base plus offset is the file position. A read past the end fails and clears the buffer; a
    // zero length also leaves it empty and is reported as failed.
    file.seek(base + offset);
    if (!file.read(thumbnail.data(), length)) {
        trace("   Unable to read %d bytes from file!\n", static_cast<int>(length));
        thumbnail.clear();
    }
    file.seek(saved);
    trace("   Thumbnail image read %s\n", thumbnail.empty() ? "FAILED" : "OK");
    // Only an offset entry of the block being read marks the thumbnail bytes as regenerated, so
    // that keep_block may leave them out of a kept tail.
    if (!thumbnail.empty() && offset_entry->source_block == state.block)
        state.note_range(offset, std::uint64_t{offset} + length, false);
}

void Texif_stl::remove_thumbnail()
{
    thumbnail.clear();
    if (ifds.size() < 2)
        return;
    ifd_type& ifd1 = ifds[1];
    const std::size_t entries_before = ifd1.entries.size();
    // Only the first entry of each tag is removed; IFD1 itself stays, possibly empty.
    for (std::uint16_t tag : {tag_strip_offsets, tag_strip_byte_counts, tag_rows_per_strip, tag_jpeg_if_offset,
                              tag_jpeg_if_byte_count, tag_compression})
        remove_entry_in(ifd1, tag);
    // Never clears a change made before: a caller's edits must still be written.
    if (ifd1.entries.size() != entries_before)
        modified = true;
}
