// Writing a JPEG file: the new segments are built in memory from the
// document, then the file's head is replaced through the one module that
// replaces heads (photohead), as a compare-and-swap on the file as read.
#include "exif/exif_internal.h"

#include "photohead/head_replace.h"

#include <cstring>

// Only an APP1 segment flagged as EXIF counts. write_jpeg refuses to write a modified document
// that lacks one.
bool Texif_stl::has_exif_carrier() const
{
    for (const marker& segment : markers)
        if (segment.code == marker_app1 && segment.is_exif)
            return true;
    return false;
}

// Each marker is written as its two-byte code. Except for a bare SOI, EOI or SOS with no data, the
// code is followed by a two-byte length (payload plus 2) and the payload. The EXIF payload is
// regenerated first. On an EXIF block too large for one segment, this returns false, records the
// size in last_write.block_size and leaves out partly filled.
bool Texif_stl::build_segments(std::vector<std::uint8_t>& out)
{
    std::size_t estimate = 0;
    for (const marker& segment : markers)
        estimate += 4 + (segment.is_exif && segment.code == marker_app1 ? 4096 : segment.data.size());
    out.reserve(estimate);
    std::vector<std::size_t> positions;
    positions.reserve(markers.size());
    for (marker& segment : markers) {
        // This is the offset where the marker starts in out. follow_image_data receives one offset
        // per marker, in order.
        positions.push_back(out.size());
        motorola = true;
        if (segment.code == marker_app1 && segment.is_exif) {
            generate_exif_data(segment.data);
            if (segment.data.size() > max_segment_payload) {
                trace("   EXIF block of %d bytes does not fit one segment: nothing written\n",
                      static_cast<int>(segment.data.size()));
                last_write.block_size = segment.data.size();
                return false;
            }
        }
        const bool bare_code = segment.code == marker_soi || segment.code == marker_eoi || segment.code == marker_sos;
        trace("Writing marker %04x size = %d hasData = %d\n", segment.code, static_cast<int>(segment.data.size()),
              bare_code ? 0 : 1);
        motorola = true;
        put_u16(out, segment.code);
        if (bare_code && segment.data.empty())
            continue;
        // A raw payload of 65534 or 65535 bytes came from a length field of
        // 0 or 1; the 16-bit sum gives that field back unchanged.
        put_u16(out, static_cast<std::uint16_t>(segment.data.size() + 2));
        // The length written includes its own two bytes, so a 10-byte payload is preceded by 00
        // 0C.
        out.insert(out.end(), segment.data.begin(), segment.data.end());
    }
    follow_image_data(out, positions);
    return true;
}

// The buffer is cleared so it holds only this document's segments. A caller can pass it back to
// write_jpeg as built_head.
bool Texif_stl::build_head(std::vector<std::uint8_t>& head)
{
    head.clear();
    return build_segments(head);
}

bool Texif_stl::write_jpeg(const std::string& path, const std::vector<std::uint8_t>* built_head)
{
    last_write = {};
    // The failure and errno are kept in last_write. The two kinds excluded here already traced
    // their own message. An error of 0 means the file no longer matched the identity read.
    const auto fail = [this](write_failure failure, int error = 0) {
        last_write.failure = failure;
        last_write.error_number = error;
        if (failure != write_failure::block_too_large && failure != write_failure::nothing_to_write)
            trace("   Writing %s failed: %s\n", file_name.c_str(),
                  error ? std::strerror(error) : "the file changed since it was read");
        return false;
    };
    // A write needs a whole JPEG read: SOI first and a known start of image data.
    if (markers.empty() || markers.front().code != marker_soi || sos_position <= 0) {
        trace("No JPEG file was read completely: nothing to write\n");
        return fail(write_failure::nothing_to_write);
    }
    // A change to the IFD tree with no segment to carry it would be lost.
    if (modified && !has_exif_carrier()) {
        trace("The EXIF segment could not be read, so the changes cannot be written\n");
        return fail(write_failure::nothing_to_write);
    }

    trace("Writing file %s\n", path.c_str());
    std::vector<std::uint8_t> segments;
    // With a prebuilt head, segments stays empty and is never built.
    if (!built_head && !build_segments(segments))
        return fail(write_failure::block_too_large);

    photohead::head_replacement replacement;
    replacement.source = file_name;
    replacement.destination = path;
    replacement.expected = source_identity;
    replacement.image_data_at = sos_position;
    replacement.image_data_patches = &image_data_patches;
    replacement.file_time = file_time;
    replacement.flush = flush_to_disk;
    replacement.flush_folder = flush_folder_to_disk;
    replacement.observer = temporary_files;
    // Leftovers of killed writers go once per folder and document.
    const std::size_t slash = path.rfind('/');
    // The folder keeps its trailing slash: "/photos/a.jpg" gives "/photos/", and a bare name gives
    // an empty string.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // stale_temporaries_removed_in remembers the last folder cleaned. Writing again into that same
    // folder skips the cleanup.
    replacement.remove_stale_temporaries = remove_stale_temporaries && folder != stale_temporaries_removed_in;
    const photohead::replace_result result = photohead::replace_head(replacement, built_head ? *built_head : segments);
    if (result.failure != write_failure::none)
        return fail(result.failure, result.error_number);
    // The folder is remembered only after a successful replace, so a failed one cleans up again
    // next time.
    if (replacement.remove_stale_temporaries)
        stale_temporaries_removed_in = folder;
    last_write.written = result.written;
    last_write.folder = result.folder;
    // The document counts as unmodified only once the new head is in place.
    modified = false;
    return true;
}
