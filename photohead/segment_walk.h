// The one walk over a JPEG file's segments, from SOI to the first SOS or
// EOI marker: the EXIF engine's read, the undo journal's record of a photo's
// head and the head replacement all walk a photo this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace photohead {

// Where the walk reads its bytes: a file, or bytes in memory.
class byte_source {
public:
    virtual ~byte_source() = default;
    // All n bytes at offset `at`, or false when they are not all there.
    virtual bool read_at(std::int64_t at, void* out, std::size_t n) const = 0;
};

// Bytes in memory as a source.
class memory_source : public byte_source {
public:
    memory_source(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool read_at(std::int64_t at, void* out, std::size_t n) const override;

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

// An open file as a source (pread).
class file_source : public byte_source {
public:
    explicit file_source(int fd) : fd_(fd) {}
    bool read_at(std::int64_t at, void* out, std::size_t n) const override;

private:
    int fd_;
};

struct segment {
    std::uint16_t code = 0;
    std::int64_t at = 0;          // of its marker
    std::int64_t payload_at = 0;  // after its length field
    // Payload bytes: the length field minus 2, in 16 bits (a length of 0 or
    // 1 wraps round, as it always has in the engine).
    std::uint16_t size = 0;
};

enum class walk_step {
    segment,     // a segment with a length field
    image_data,  // SOS or EOI: the image data starts at its marker
    end,         // the bytes end where a marker should start
    truncated,   // the bytes end inside a marker or its length field
    not_jpeg,    // the first two bytes are no SOI
};

class segment_walker {
public:
    explicit segment_walker(const byte_source& source) : source_(source) {}

    // Checks the SOI marker: segment, not_jpeg, or end/truncated for fewer
    // than 2 bytes.
    walk_step start();
    // The next segment after the one given last; the walk stays at
    // image_data, end, truncated once it got there.
    walk_step next(segment& found);

    std::uint16_t first_code() const { return first_code_; }  // for not_jpeg
    // Where the bytes ran out (end, truncated).
    std::int64_t failed_at() const { return failed_at_; }

private:
    const byte_source& source_;
    std::int64_t position_ = 2;
    std::uint16_t first_code_ = 0;
    std::int64_t failed_at_ = 0;
};

// The bytes before the image data of an open regular file (SOI and every
// segment up to SOS or EOI). False with a reason when the file is no JPEG
// or cannot be read.
bool read_head(int fd, std::vector<std::uint8_t>& head, std::string& error);

// True when the bytes are SOI followed by whole segments and nothing else:
// a head as read_head gives it.
bool is_whole_head(const std::vector<std::uint8_t>& bytes);

}  // namespace photohead
