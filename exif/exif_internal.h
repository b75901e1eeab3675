// Pieces shared by the engine's source files; not part of the public header.
#pragma once

#include "exif/Exif_stl.h"

#include <cstdint>
#include <sys/stat.h>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Reads a file through one window of cached bytes, so that the many small
// reads of the segment and IFD walk cost no system call each. Every read is
// checked against the file's size: nothing past the end, no stale bytes.
class Texif_stl::file_reader {
public:
    file_reader(int fd, std::int64_t size);

    std::int64_t position() const { return position_; }
    std::int64_t size() const { return size_; }
    // Any position is accepted; reads from beyond the end fail.
    void seek(std::int64_t position) { position_ = position; }
    // All n bytes, or false when the file ends first.
    bool read(void* destination, std::size_t n);
    // Up to n bytes; returns how many came.
    std::size_t read_some(void* destination, std::size_t n);

private:
    bool fill_window(std::int64_t start);

    static constexpr std::size_t window_capacity = 64 * 1024;
    int fd_;
    std::int64_t size_;
    std::int64_t position_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;
    std::int64_t window_start_ = 0;
    std::size_t window_length_ = 0;
};

// Bookkeeping of one read: the IFDs already read, so that no offset is read
// twice (which would loop on a cycle or multiply work on shared offsets), how
// deeply sub-IFDs nest at the moment, and how many value bytes were loaded:
// values may point anywhere in the file, so many entries naming one large
// region would otherwise exhaust memory.
struct Texif_stl::read_state {
    static constexpr int max_sub_ifd_depth = 8;
    static constexpr std::size_t max_value_bytes = 16 * 1024 * 1024;
    std::set<std::int64_t> ifd_offsets_read;
    int sub_ifd_depth = 0;
    std::size_t value_bytes = 0;

    // Of the EXIF block being read (TIFF offsets): its number, from 1; where
    // IFD0 starts; the bytes of the IFDs and values that generation rebuilds
    // (main, Exif, GPS and interoperability IFDs, their values, the
    // thumbnail); and whether it holds a maker note, with the end of the
    // bytes that the maker note's IFD reaches.
    using range = std::pair<std::uint64_t, std::uint64_t>;
    std::uint32_t block = 0;
    std::uint32_t ifd0_offset = 0;
    std::vector<range> regenerated;
    bool maker_note_seen = false;
    std::uint64_t maker_note_end = 0;
    int maker_note_depth = 0;  // above 0 while inside the maker note's IFD

    void start_block();
    // Where a range of the block goes: to what the maker note reaches, or to
    // what is regenerated.
    void note_range(std::uint64_t start, std::uint64_t end, bool of_maker_note);
    // Whether the bytes from `start` to `end` hold nothing but regenerated
    // IFDs and values, and nothing that the maker note reaches.
    bool only_regenerated(std::uint64_t start, std::uint64_t end) const;
};

// Sub-IFDs under generation at the moment: a pointer to one of them inside
// itself would recurse without end, so it is written as an ordinary entry.
struct Texif_stl::generation_state {
    bool exif = false;
    bool gps = false;
    bool interop = false;
    bool maker_note = false;
    // The block kept in place at the start of the output, or none.
    const kept_block* kept = nullptr;
};

// The first value of an offset or length entry by its own type: TIFF allows
// SHORT or LONG for both, and a SHORT has only two bytes. False when the
// entry holds too few bytes.
bool first_number(const Texif_stl& document, const Texif_stl::ifd_entry& entry, std::uint32_t& value);

