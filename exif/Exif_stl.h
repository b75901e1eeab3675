// The EXIF engine: one Texif_stl is the in-memory document of one JPEG file,
// holding what is needed to write the file back with changed EXIF fields.
//
// Every instance is self-contained (no shared buffers), so two documents may be
// used on two threads at once. Nothing is printed: results are reported by the
// return values and, when `tracer` is set, as trace text.
#pragma once

#include "photohead/head_replace.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <time.h>
#include <vector>

class Texif_stl {
public:
    // One JPEG segment before the image data.
    struct marker {
        std::uint16_t code = 0;
        // Payload after the length field; empty for SOI and for the EXIF
        // segment, whose payload is generated when writing.
        std::vector<std::uint8_t> data;
        // For APP1: true when this is the EXIF segment generated from the IFD
        // tree, false when it is kept as raw bytes. No effect on other codes.
        bool is_exif = true;
        // File offset of the segment's marker as read; -1 for a segment made
        // in memory. Offsets counted from inside a segment to the image data
        // (an MPF index) are corrected from it when the head changes size.
        std::int64_t source_position = -1;
    };

    struct ifd_entry {
        std::uint16_t tag = 0;
        std::uint8_t type = 0;
        // Value bytes as stored, in the EXIF block's byte order. Empty for a
        // pointer whose sub-IFD was read (the pointer is regenerated).
        std::vector<std::uint8_t> data;
        // Where the entry was read: the number of its EXIF block (0 for an
        // entry made in memory), and for a value outside the value field or
        // a pointer, the value field as an offset and the count as stored.
        std::uint32_t source_block = 0;
        std::uint32_t source_offset = 0;
        std::uint32_t source_count = 0;

        // Number of values: data size over the unit size, rounded down.
        std::uint32_t count() const;
    };

    struct ifd_type {
        std::vector<ifd_entry> entries;
        // Bytes written before the entry count (maker-note signatures only).
        std::vector<std::uint8_t> header;
        // Read to its end; only present GPS, interoperability and maker-note
        // IFDs are regenerated through pointers.
        bool present = false;

        void clear();
    };

    // An EXIF block as read, kept when it holds a maker note. Maker notes hold
    // offsets counted from the TIFF header, or only make sense where they lie,
    // so such a block is written back with these bytes in place and only the
    // regenerated IFDs and the values not found among these bytes after them.
    struct kept_block {
        // The APP1 payload from "Exif" on, without a tail that held nothing
        // but IFDs and values that are regenerated anyway (an earlier save's).
        std::vector<std::uint8_t> bytes;
        std::uint32_t number = 0;  // source_block of the entries read from it
        bool motorola = false;     // its byte order

        void clear();
    };

    // A 32-bit field of a trailer after the image data (AFCP) that holds a
    // file offset: where it lies in the file read, and its value.
    struct trailer_offset {
        std::int64_t position = 0;
        std::uint32_t value = 0;
    };
    struct trailer_offsets {
        bool motorola = true;  // the trailer's byte order
        std::vector<trailer_offset> fields;
    };

    // Bytes of the image data to write changed, at an offset counted from
    // the start of the image data: a trailer's offsets that follow the file
    // when its head grows or shrinks.
    using image_data_patch = photohead::image_data_patch;

    // Trace sink. Pieces are mostly whole lines ending in "\n", some are
    // fragments (the byte dump of an entry).
    struct tracer {
        virtual ~tracer() = default;
        virtual void trace(const std::string& text) = 0;
    };
    // The data member `tracer` hides the type name inside expressions; this
    // alias names the interface without an elaborated specifier.
    using tracer_interface = struct tracer;

    // Scope guard for a POSIX file descriptor (or none, -1).
    using file_handle_auto_close = photohead::fd_guard;

    // Why the last write_jpeg failed.
    using write_failure = photohead::write_failure;
    struct write_result {
        write_failure failure = write_failure::none;
        int error_number = 0;         // errno of the failing call, 0 when none
        std::size_t block_size = 0;   // for block_too_large
        photohead::file_identity written;  // the file as written, after a success
        std::string folder;                // its folder, after a success
    };

    // What tells the file that read_jpeg read from any later one: a write
    // replaces the file only while it is still this one.
    using file_identity = photohead::file_identity;

    // Told the path of each temporary file while it exists, so that a
    // process can remove it when a signal ends it.
    using temporary_file_observer = photohead::write_observer;

    // Temporary files of write_jpeg are named "." + base name + this infix +
    // random characters, in the destination's folder.
    static constexpr const char* temporary_file_infix = photohead::temporary_file_infix;
    // Largest EXIF payload that a segment's 16-bit length field can carry.
    static constexpr std::size_t max_segment_payload = 65533;
    static constexpr std::size_t max_thumbnail_size = 102400;

    // Tags and marker codes with a role in the engine.
    enum : std::uint16_t {
        tag_compression = 0x0103,
        tag_image_description = 0x010E,
        tag_strip_offsets = 0x0111,
        tag_rows_per_strip = 0x0116,
        tag_strip_byte_counts = 0x0117,
        tag_date_time = 0x0132,
        tag_artist = 0x013B,
        tag_jpeg_if_offset = 0x0201,
        tag_jpeg_if_byte_count = 0x0202,
        tag_exif_ifd = 0x8769,
        tag_gps_ifd = 0x8825,
        tag_exif_version = 0x9000,
        tag_date_time_original = 0x9003,
        tag_date_time_digitized = 0x9004,
        tag_offset_time = 0x9010,            // time zones of the three dates
        tag_offset_time_original = 0x9011,
        tag_offset_time_digitized = 0x9012,
        tag_user_comment = 0x9286,
        tag_maker_note = 0x927C,
        tag_interop_ifd = 0xA005,
    };
    enum : std::uint16_t {
        marker_soi = 0xFFD8,
        marker_eoi = 0xFFD9,
        marker_sos = 0xFFDA,
        marker_app0 = 0xFFE0,
        marker_app1 = 0xFFE1,
        marker_app2 = 0xFFE2,
    };

    // ---- Data model -------------------------------------------------------
    // SOI first, the EXIF APP1 right after it or after a leading JFIF APP0.
    std::vector<marker> markers;
    std::int32_t sos_position = 0;     // offset of the image data in file_name
    std::string file_name;             // path of the last read_jpeg
    bool exif_motorola = false;        // byte order of the EXIF block (true: "MM")
    struct timespec file_time {};      // modification time of the file read
    std::vector<ifd_type> ifds;        // main chain: IFD0, IFD1, ...
    ifd_type exif_ifd;
    ifd_type gps_ifd;
    ifd_type interop_ifd;
    ifd_type maker_note_ifd;
    kept_block exif_source;            // empty unless the block holds a maker note
    trailer_offsets trailer;           // of an AFCP trailer with right offsets, else empty
    // Filled by each write: what the image data needs changed after the
    // new head (see image_data_patch).
    std::vector<image_data_patch> image_data_patches;
    bool motorola = true;              // byte order the number helpers use now
    std::vector<std::uint8_t> thumbnail;
    bool modified = false;             // the document differs from the file
    struct tracer* tracer = nullptr;   // not owned; none means no tracing
    // The benchmark leaves the fsync out; the program always flushes.
    bool flush_to_disk = true;
    // False: the caller flushes the folder of each written file
    // (last_write.folder) itself, once for many files.
    bool flush_folder_to_disk = true;
    file_identity source_identity;     // of file_name when it was read
    write_result last_write;           // outcome of the last write_jpeg
    temporary_file_observer* temporary_files = nullptr;  // not owned
    // The program sets it: the first write of the document into a folder
    // removes the temporary files that killed writers left there (a folder
    // walk, which a tool rewriting many files with fresh documents skips).
    bool remove_stale_temporaries = false;
    std::string stale_temporaries_removed_in;  // the folder that write cleaned

    Texif_stl() = default;

    // ---- Public operations ------------------------------------------------
    bool read_jpeg(const std::string& path);
    // Rewrites the file that was read (or writes a new file at another
    // path) with the image data of the file read. Lumitag's writers take
    // an advisory lock on the file; it is replaced only while it is still
    // the file that was read, keeping its owner, permissions, extended
    // attributes, ACLs and hard links. False with last_write saying why.
    // built_head, when given, is what build_head gave for the document as
    // it is now: it is written as it stands, not built again.
    bool write_jpeg(const std::string& path, const std::vector<std::uint8_t>* built_head = nullptr);
    // The bytes a write_jpeg now would put before the image data; false
    // when the EXIF block outgrows its segment.
    bool build_head(std::vector<std::uint8_t>& head);

    std::string get_image_description() const;
    std::string get_artist() const;
    std::string get_user_comment() const;
    bool get_date_time_original(int& year, int& month, int& day, int& hour, int& minute,
                                int& second) const;
    // A date tag's value "YYYY:MM:DD HH:MM:SS"; false when absent or no date.
    bool get_date(std::uint16_t tag, int& year, int& month, int& day, int& hour, int& minute, int& second) const;

    void set_image_description(const std::string& text);
    void set_artist(const std::string& text);
    void set_user_comment(const std::string& text);
    void set_date_time_original(int year, int month, int day, int hour, int minute, int second);
    void set_date_time(int year, int month, int day, int hour, int minute, int second);
    void set_date_time_digitized(int year, int month, int day, int hour, int minute, int second);

    void remove_thumbnail();

    // ---- Building blocks (used by the operations above, open to tools) ----
    static int type_size(int type);

    void add_marker(const marker& segment);

    ifd_entry* find_entry(std::uint16_t tag);
    const ifd_entry* find_entry(std::uint16_t tag) const;
    static ifd_entry* find_entry_in(ifd_type& ifd, std::uint16_t tag);
    static const ifd_entry* find_entry_in(const ifd_type& ifd, std::uint16_t tag);
    bool remove_entry(std::uint16_t tag);
    static bool remove_entry_in(ifd_type& ifd, std::uint16_t tag);
    static ifd_entry& add_entry(ifd_type& ifd, std::uint16_t tag, std::uint8_t type);
    void create_tag(std::uint16_t tag);
    std::string get_string(std::uint16_t tag) const;
    void set_string(std::uint16_t tag, const std::string& value, std::uint8_t type);
    void set_date(std::uint16_t tag, int year, int month, int day, int hour, int minute, int second);

    // Replaces `out` by the EXIF block built from the IFD tree; returns the
    // number of main IFDs generated. Sorts every generated IFD in place.
    std::size_t generate_exif_data(std::vector<std::uint8_t>& out);

    // Number helpers, in the byte order `motorola` gives.
    std::uint16_t get_u16(const std::uint8_t* bytes) const;
    std::uint32_t get_u32(const std::uint8_t* bytes) const;
    void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) const;
    void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) const;
    void put_u32(std::vector<std::uint8_t>& out, std::size_t position, std::uint32_t value) const;

private:
    class file_reader;
    struct read_state;
    struct generation_state;

    void clear_document();
    bool read_segments(file_reader& file);
    bool read_exif_block(file_reader& file, read_state& state);
    bool read_ifd(file_reader& file, ifd_type& ifd, std::int64_t base, read_state& state);
    bool read_entry(file_reader& file, ifd_type& ifd, int index, std::int64_t base, read_state& state);
    bool read_sub_ifd(file_reader& file, std::uint16_t tag, std::uint32_t offset, std::int64_t base,
                      read_state& state);
    bool read_external_value(file_reader& file, std::int64_t position, std::size_t size,
                             std::vector<std::uint8_t>& data);
    bool read_maker_note_header(file_reader& file, ifd_type& ifd);
    void read_thumbnail(file_reader& file, std::int64_t base, read_state& state);
    void read_thumbnail_through(file_reader& file, std::int64_t base, std::uint16_t offset_tag,
                                std::uint16_t length_tag, read_state& state);
    void keep_block(file_reader& file, std::int64_t payload_position, std::size_t size, const read_state& state);
    bool has_jpeg_thumbnail_tags() const;
    bool names_thumbnail_bytes() const;
    bool read_u16(file_reader& file, std::uint16_t& value) const;
    bool read_u32(file_reader& file, std::uint32_t& value) const;

    void generate_ifd(std::vector<std::uint8_t>& out, ifd_type& ifd, bool no_next_link, bool is_ifd1,
                      generation_state& state);
    bool generate_in_place(std::vector<std::uint8_t>& out, const ifd_entry& entry, std::uint8_t type, bool is_ifd1,
                           bool is_pointer, const generation_state& state);
    bool keeps_source_block() const;
    bool build_segments(std::vector<std::uint8_t>& out);
    void read_trailer(file_reader& file);
    void follow_image_data(std::vector<std::uint8_t>& out, const std::vector<std::size_t>& segment_positions);
    void update_mp_index(std::vector<std::uint8_t>& out, std::size_t segment_position, const marker& segment) const;
    bool has_exif_carrier() const;

    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};
