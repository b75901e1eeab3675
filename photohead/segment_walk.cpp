/*
 * Walks a JPEG's segments over any byte_source, so the same walk serves an open file read through
 * pread and a buffer in memory. start checks the SOI; each next call then reads one big-endian
 * marker code and length and jumps over that payload, until SOS or EOI marks the image data.
 * Running out of bytes counts as end when nothing is left where a marker starts, and as truncated
 * when part of one is there. read_head and is_whole_head drive a walker to its last step and judge
 * it.
 */
#include "photohead/segment_walk.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace photohead {

namespace {

constexpr std::uint16_t marker_soi = 0xFFD8;
constexpr std::uint16_t marker_eoi = 0xFFD9;
constexpr std::uint16_t marker_sos = 0xFFDA;

bool read_u16(const byte_source& source, std::int64_t at, std::uint16_t& value)
{
    std::uint8_t pair[2];
    if (!source.read_at(at, pair, 2))
        return false;
    value = static_cast<std::uint16_t>((pair[0] << 8) | pair[1]);
    return true;
}

}  // namespace

bool memory_source::read_at(std::int64_t at, void* out, std::size_t n) const
{
    // at is checked against size_ first, so size_ - at cannot wrap; a read that ends exactly at
    // size_ succeeds.
    if (at < 0 || static_cast<std::uint64_t>(at) > size_ || size_ - static_cast<std::size_t>(at) < n)
        return false;
    std::memcpy(out, bytes_ + at, n);
    return true;
}

bool file_source::read_at(std::int64_t at, void* out, std::size_t n) const
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, static_cast<std::uint8_t*>(out) + done, n - done,
                                    static_cast<off_t>(at + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = ESTALE;  // the file ends before: shorter than when it was looked at
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

walk_step segment_walker::start()
{
    position_ = 2;
    // With fewer than two bytes, a one-byte probe tells a lone byte (truncated) from an empty
    // source (end).
    if (!read_u16(source_, 0, first_code_)) {
        std::uint8_t one = 0;
        failed_at_ = 0;
        position_ = 0;
        return source_.read_at(0, &one, 1) ? walk_step::truncated : walk_step::end;
    }
    return first_code_ == marker_soi ? walk_step::segment : walk_step::not_jpeg;
}

walk_step segment_walker::next(segment& found)
{
    std::uint16_t code = 0;
    if (!read_u16(source_, position_, code)) {
        std::uint8_t one = 0;
        failed_at_ = position_;
        return source_.read_at(position_, &one, 1) ? walk_step::truncated : walk_step::end;
    }
    // SOS and EOI leave position_ where it is, so later calls give image_data again with found.at
    // on the marker, which read_head takes as the head's length.
    found = segment{code, position_, position_ + 2, 0};
    if (code == marker_sos || code == marker_eoi)
        return walk_step::image_data;
    std::uint16_t length = 0;
    if (!read_u16(source_, position_ + 2, length)) {
        failed_at_ = position_ + 2;
        return walk_step::truncated;
    }
    found.payload_at = position_ + 4;
    // Example: a marker at 2 with length 16 gives payload_at 6, size 14 and the next marker at 20.
    found.size = static_cast<std::uint16_t>(length - 2);
    position_ = found.payload_at + found.size;
    return walk_step::segment;
}

bool read_head(int fd, std::vector<std::uint8_t>& head, std::string& error)
{
    head.clear();
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    const file_source source(fd);
    segment_walker walk(source);
    if (walk.start() != walk_step::segment) {
        error = "not a JPEG file";
        return false;
    }
    segment found;
    walk_step step;
    while ((step = walk.next(found)) == walk_step::segment) {
    }
    if (step != walk_step::image_data) {
        error = "the JPEG file ends before its image data";
        return false;
    }
    head.resize(static_cast<std::size_t>(found.at));
    if (!source.read_at(0, head.data(), head.size())) {
        error = errno ? std::strerror(errno) : "the JPEG file ends before its image data";
        head.clear();
        return false;
    }
    return true;
}

bool is_whole_head(const std::vector<std::uint8_t>& bytes)
{
    const memory_source source(bytes.data(), bytes.size());
    segment_walker walk(source);
    if (walk.start() != walk_step::segment)
        return false;
    segment found;
    walk_step step;
    while ((step = walk.next(found)) == walk_step::segment) {
    }
    // True only when the walk ran out cleanly right after the last byte: SOI plus a segment of
    // length 4 is 8 bytes, and the walk ends at 8. Bytes that hold an SOS or EOI, or end inside a
    // segment, give false.
    return step == walk_step::end && walk.failed_at() == static_cast<std::int64_t>(bytes.size());
}

}  // namespace photohead
