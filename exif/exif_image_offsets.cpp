// Offsets outside the EXIF block that count across the head to the image
// data and what follows it: the MP index of an MPF segment (counted from
// that segment's own TIFF header) and an AFCP trailer (counted from the
// start of the file). When the written head is longer or shorter than the
// one read, they are corrected, so that the images and records they name
// are still found where the rewritten file holds them.
#include "exif/exif_internal.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::size_t segment_header_size = 4;  // marker code and length field
constexpr std::uint8_t mpf_signature[] = {'M', 'P', 'F', 0};
constexpr std::uint16_t tag_mp_entry = 0xB002;
constexpr std::uint64_t mp_entry_size = 16;
constexpr std::uint64_t mp_entry_offset_field = 8;  // after attributes and size
constexpr std::int64_t afcp_record_size = 12;       // the header and the end record
constexpr std::int64_t afcp_entry_size = 12;        // tag, size, offset

std::uint16_t get16(const std::uint8_t* bytes, bool motorola)
{
    return motorola ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1])
                    : static_cast<std::uint16_t>(bytes[1] << 8 | bytes[0]);
}

std::uint32_t get32(const std::uint8_t* bytes, bool motorola)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t{bytes[i]} << (motorola ? 24 - 8 * i : 8 * i);
    return value;
}

void put32(std::uint8_t* bytes, std::uint32_t value, bool motorola)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (motorola ? 24 - 8 * i : 8 * i));
}

bool is_mpf(const Texif_stl::marker& segment)
{
    return segment.code == Texif_stl::marker_app2 && segment.data.size() >= sizeof mpf_signature &&
           std::memcmp(segment.data.data(), mpf_signature, sizeof mpf_signature) == 0;
}

}  // namespace

void Texif_stl::read_trailer(file_reader& file)
{
    trailer = {};
    const std::int64_t end_record = file.size() - afcp_record_size;
    if (sos_position <= 0 || end_record < sos_position)
        return;
    std::uint8_t end[afcp_record_size];
    file.seek(end_record);
    if (!file.read(end, sizeof end) || std::memcmp(end, "AXS", 3) != 0 || (end[3] != '!' && end[3] != '*'))
        return;
    const bool big_endian = end[3] == '!';
    const std::int64_t start = get32(end + 4, big_endian);
    std::uint8_t header[afcp_record_size];
    file.seek(start);
    if (start < sos_position || start + afcp_record_size > end_record || !file.read(header, sizeof header) ||
        std::memcmp(header, end, 4) != 0) {
        trace("   AFCP trailer whose offsets do not hold: left as it is\n");
        return;
    }
    const std::int64_t entries = get16(header + 6, big_endian);
    const std::int64_t directory = start + afcp_record_size;
    if (directory + entries * afcp_entry_size > end_record) {
        trace("   AFCP directory out of bounds: left as it is\n");
        return;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entries * afcp_entry_size));
    if (!file.read(bytes.data(), bytes.size()))
        return;
    trailer_offsets found{big_endian, {{end_record + 4, static_cast<std::uint32_t>(start)}}};
    for (std::int64_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = bytes.data() + i * afcp_entry_size;
        const std::int64_t size = get32(entry + 4, big_endian);
        const std::uint32_t offset = get32(entry + 8, big_endian);
        // Every record must lie in the trailer, or none is moved.
        if (offset < start || offset + size > end_record) {
            trace("   AFCP record out of bounds: left as it is\n");
            return;
        }
        found.fields.push_back({directory + i * afcp_entry_size + 8, offset});
    }
    trace("   AFCP trailer at %lld with %d records\n", static_cast<long long>(start), static_cast<int>(entries));
    trailer = std::move(found);
}

void Texif_stl::follow_image_data(std::vector<std::uint8_t>& out, const std::vector<std::size_t>& segment_positions)
{
    for (std::size_t i = 0; i < markers.size() && i < segment_positions.size(); ++i)
        if (is_mpf(markers[i]) && markers[i].source_position >= 0)
            update_mp_index(out, segment_positions[i], markers[i]);

    image_data_patches.clear();
    const std::int64_t shift = static_cast<std::int64_t>(out.size()) - sos_position;
    if (shift == 0 || trailer.fields.empty())
        return;
    std::vector<image_data_patch> patches;
    for (const trailer_offset& field : trailer.fields) {
        const std::int64_t moved = std::int64_t{field.value} + shift;
        if (moved < 0 || moved > std::numeric_limits<std::uint32_t>::max()) {
            trace("   AFCP offsets cannot follow a file this large: left as they were\n");
            return;
        }
        image_data_patch patch{static_cast<std::size_t>(field.position - sos_position), std::vector<std::uint8_t>(4)};
        put32(patch.bytes.data(), static_cast<std::uint32_t>(moved), trailer.motorola);
        patches.push_back(std::move(patch));
    }
    trace("   AFCP offsets moved by %lld\n", static_cast<long long>(shift));
    image_data_patches = std::move(patches);
}

// The MP index names each image by its offset from the MP header (the byte
// order mark after "MPF\0"); the first image, the file itself, has offset 0.
// Images after the image data move with the image data.
void Texif_stl::update_mp_index(std::vector<std::uint8_t>& out, std::size_t segment_position,
                                const marker& segment) const
{
    const std::size_t header_in_payload = sizeof mpf_signature;
    const std::int64_t old_header = segment.source_position + static_cast<std::int64_t>(segment_header_size + header_in_payload);
    const std::size_t new_header = segment_position + segment_header_size + header_in_payload;
    const std::int64_t old_distance = sos_position - old_header;
    const std::int64_t new_distance = static_cast<std::int64_t>(out.size() - new_header);
    const std::uint64_t tiff_size = segment.data.size() - header_in_payload;
    if (old_distance == new_distance || old_distance < 0 || tiff_size < 8 || new_header + tiff_size > out.size())
        return;
    std::uint8_t* tiff = out.data() + new_header;
    bool big_endian = false;
    if (std::memcmp(tiff, "MM", 2) == 0)
        big_endian = true;
    else if (std::memcmp(tiff, "II", 2) != 0)
        return;
    const std::uint64_t ifd = get32(tiff + 4, big_endian);
    if (ifd + 2 > tiff_size)
        return;
    const std::uint64_t count = get16(tiff + ifd, big_endian);
    int moved = 0;
    for (std::uint64_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= tiff_size; ++i) {
        const std::uint8_t* entry = tiff + ifd + 2 + 12 * i;
        if (get16(entry, big_endian) != tag_mp_entry)
            continue;
        const std::uint64_t size = get32(entry + 4, big_endian);  // UNDEFINED: one byte a unit
        const std::uint64_t at = get32(entry + 8, big_endian);
        if (size <= 4 || at + size > tiff_size)
            return;
        for (std::uint64_t image = 0; image + 1 <= size / mp_entry_size; ++image) {
            std::uint8_t* field = tiff + at + image * mp_entry_size + mp_entry_offset_field;
            const std::int64_t offset = get32(field, big_endian);
            // Offset 0 is the file itself; one inside the head is left alone.
            if (offset == 0 || offset < old_distance)
                continue;
            const std::int64_t corrected = offset + new_distance - old_distance;
            if (corrected > std::numeric_limits<std::uint32_t>::max())
                continue;
            put32(field, static_cast<std::uint32_t>(corrected), big_endian);
            ++moved;
        }
    }
    if (moved)
        trace("   MP index: %d image offsets moved by %lld\n", moved,
              static_cast<long long>(new_distance - old_distance));
}
