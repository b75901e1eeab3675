// The record layer of a batch file: each record is its payload length
// (32 bits), a type letter, the payload and a CRC-32 of type and payload,
// numbers in the machine's byte order. A record cut short by a crash or
// damaged fails its check and ends the file for the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumitag::journal {

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0);

class RecordBuilder {
public:
    void PutU8(std::uint8_t value) { bytes_.push_back(value); }
    void PutU32(std::uint32_t value) { PutRaw(&value, sizeof value); }
    void PutU64(std::uint64_t value) { PutRaw(&value, sizeof value); }
    void PutI64(std::int64_t value) { PutRaw(&value, sizeof value); }
    void PutString(const std::string& text);
    void PutBytes(const std::vector<std::uint8_t>& data);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void PutRaw(const void* data, std::size_t size);
    std::vector<std::uint8_t> bytes_;
};

class RecordParser {
public:
    explicit RecordParser(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool GetU8(std::uint8_t& value) { return GetRaw(&value, sizeof value); }
    bool GetU32(std::uint32_t& value) { return GetRaw(&value, sizeof value); }
    bool GetU64(std::uint64_t& value) { return GetRaw(&value, sizeof value); }
    bool GetI64(std::int64_t& value) { return GetRaw(&value, sizeof value); }
    bool GetString(std::string& text);
    bool GetBytes(std::vector<std::uint8_t>& data);
    bool SkipBytes();
    // Nothing left: a record of an older version ends before the fields
    // added since.
    bool AtEnd() const { return at_ >= bytes_.size(); }
    bool SkipU32()
    {
        std::uint32_t ignored = 0;
        return GetU32(ignored);
    }

private:
    bool GetRaw(void* data, std::size_t size);
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

// The largest payload a record holds: the reader refuses larger ones, so
// the writer never writes them.
inline constexpr std::size_t kLargestPayload = 64u * 1024 * 1024;

// One whole record in one write() call; false (EFBIG) for a payload over
// kLargestPayload.
bool WriteRecord(int fd, char type, const std::vector<std::uint8_t>& payload);

// Reads the records of a file in turn, from its start or from an offset.
class RecordReader {
public:
    explicit RecordReader(int fd, std::int64_t offset = 0) : fd_(fd), offset_(offset) {}
    // False at the end of the file or at a record that fails its check.
    bool Next(char& type, std::vector<std::uint8_t>& payload);
    // Where the next record starts: after the last whole one at the end.
    std::int64_t offset() const { return offset_; }

private:
    int fd_;
    std::int64_t offset_;
};

// Size of a whole record with this payload size.
constexpr std::size_t RecordSize(std::size_t payload) { return 4 + 1 + payload + 4; }

}  // namespace lumitag::journal
