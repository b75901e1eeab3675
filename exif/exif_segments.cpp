// Reading a JPEG file: the one segment walk (photohead) from SOI to the first
// SOS or EOI marker, the EXIF block of each segment parsed on the way.
#include "exif/exif_internal.h"

#include "photohead/segment_walk.h"

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <sys/stat.h>

namespace {

// A JFIF (or JFIF extension) APP0 segment, which its standard wants first.
bool is_jfif(const Texif_stl::marker& segment)
{
    static constexpr std::uint8_t jfif[] = {'J', 'F', 'I', 'F', 0};
    static constexpr std::uint8_t jfxx[] = {'J', 'F', 'X', 'X', 0};
    return segment.code == Texif_stl::marker_app0 && segment.data.size() >= sizeof jfif &&
           (std::equal(std::begin(jfif), std::end(jfif), segment.data.begin()) ||
            std::equal(std::begin(jfxx), std::end(jfxx), segment.data.begin()));
}

}  // namespace

void Texif_stl::add_marker(const marker& segment)
{
    if (!(segment.code == marker_app1 && segment.is_exif) || markers.empty()) {
        markers.push_back(segment);
        return;
    }
    // Right after SOI, or after a leading JFIF segment, as JFIF readers need.
    const std::size_t position = markers.size() > 1 && is_jfif(markers[1]) ? 2 : 1;
    markers.insert(markers.begin() + static_cast<std::ptrdiff_t>(std::min(position, markers.size())), segment);
}

bool Texif_stl::read_jpeg(const std::string& path)
{
    clear_document();
    source_identity = {};
    trace("Reading file %s\n", path.c_str());

    // Non-blocking, so that a FIFO named like a photo cannot hang the open.
    file_handle_auto_close file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file)
        return false;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;

    file_time = status.st_mtim;
    source_identity = photohead::identity_of(status);
    motorola = true;
    exif_motorola = false;
    file_name = path;

    file_reader reader(file.get(), status.st_size);
    if (!read_segments(reader))
        return false;
    read_trailer(reader);
    return true;
}

bool Texif_stl::read_segments(file_reader& file)
{
    // The engine's cached reader as the walk's source.
    class reader_source : public photohead::byte_source {
    public:
        explicit reader_source(file_reader& reader) : reader_(reader) {}
        bool read_at(std::int64_t at, void* out, std::size_t n) const override
        {
            reader_.seek(at);
            return reader_.read(out, n);
        }

    private:
        file_reader& reader_;
    };
    const reader_source source(file);
    photohead::segment_walker walk(source);
    switch (walk.start()) {
    case photohead::walk_step::segment: break;
    case photohead::walk_step::not_jpeg:
        trace("First marker is not SOI %04x instead of %04x\n", walk.first_code(), marker_soi);
        return false;
    default: trace("First marker is not SOI: the file is shorter than 2 bytes\n"); return false;
    }
    add_marker(marker{marker_soi, {}, true});

    read_state state;
    for (;;) {
        motorola = true;
        photohead::segment found;
        const photohead::walk_step step = walk.next(found);
        if (step != photohead::walk_step::segment && step != photohead::walk_step::image_data) {
            trace("   Unexpected end of file at position %llx\n", static_cast<unsigned long long>(walk.failed_at()));
            return false;
        }
        const std::uint16_t code = found.code;
        const std::int64_t marker_position = found.at;
        trace("Found marker %04x at position %llx\n", code, static_cast<unsigned long long>(marker_position));
        if (step == photohead::walk_step::image_data) {
            // The offset is a signed 32-bit field: a larger one cannot be kept.
            if (marker_position > std::numeric_limits<std::int32_t>::max()) {
                trace("   Image data beyond 2 GiB: not supported\n");
                return false;
            }
            // Past EOI without SOS, the writer copies EOI and whatever follows.
            sos_position = static_cast<std::int32_t>(marker_position);
            if (code == marker_eoi)
                trace("   Marker is EOI : ciao\n");
            else
                trace("   Marker is SOS at position %d\n", sos_position);
            return true;
        }

        const std::uint16_t size = found.size;
        trace("   Size of marker = %d (%x)\n", size, size);

        // An empty APP1 carries no EXIF block: kept raw, it is written back as
        // it was instead of receiving a generated block.
        marker segment{code, {}, !(code == marker_app1 && size == 0), marker_position};
        if (size != 0) {
            bool payload_needed = true;
            bool offered_to_parser = false;
            const std::int64_t payload_position = found.payload_at;
            file.seek(payload_position);
            // The IFD tree is written once, into the first EXIF segment. A
            // further one is kept as it is: joined to that tree, its IFD0
            // would be written back as a thumbnail IFD.
            if (code == marker_app1 && has_exif_carrier()) {
                trace("   A further APP1 segment: kept as it is\n");
                segment.is_exif = false;
            } else if (code == marker_app1) {
                offered_to_parser = true;
                trace("   Marker is EXIF, data at position %lld\n", static_cast<long long>(payload_position));
                trace("**************** READING EXIF MARKER ****************\n");
                segment.is_exif = read_exif_block(file, state);
                if (segment.is_exif) {
                    trace("EXIF MARKER READ SUCCESSFULLY\n");
                    payload_needed = false;
                    if (state.maker_note_seen)
                        keep_block(file, payload_position, size, state);
                } else {
                    trace("FAILED TO READ EXIF MARKER. Read marker normally\n");
                }
                file.seek(payload_position);
            }
            if (payload_needed) {
                segment.data.resize(size);
                if (!file.read(segment.data.data(), size)) {
                    trace("   Failed to read %d bytes for marker %x\n", size, code);
                    return false;
                }
            }
            if (offered_to_parser)
                trace("**************** END OF READING EXIF MARKER ****************\n");
        }
        add_marker(segment);
    }
}

void Texif_stl::keep_block(file_reader& file, std::int64_t payload_position, std::size_t size, const read_state& state)
{
    constexpr std::size_t identifier_size = 6;
    if (size < identifier_size + 8)
        return;
    // A tail that starts with IFD0 and holds nothing but regenerated IFDs and
    // values is what an earlier save appended: it is rebuilt, not kept, so
    // that saving again and again does not grow the block.
    std::size_t kept = size;
    const std::uint64_t tiff_size = size - identifier_size;
    if (state.ifd0_offset >= 8 && state.ifd0_offset < tiff_size &&
        state.only_regenerated(state.ifd0_offset, tiff_size))
        kept = identifier_size + state.ifd0_offset;
    exif_source.bytes.resize(kept);
    file.seek(payload_position);
    if (!file.read(exif_source.bytes.data(), kept)) {
        exif_source.clear();
        return;
    }
    exif_source.number = state.block;
    exif_source.motorola = motorola;
    trace("   Keeping %d bytes of the EXIF block in place for writing\n", static_cast<int>(kept));
}
