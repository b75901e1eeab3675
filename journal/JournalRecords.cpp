/*
 * CRC-32 with the reflected polynomial 0xEDB88320, sped up by eight lookup tables, plus the
 * byte-level encoding of batch records. RecordBuilder appends fixed-size numbers and
 * length-prefixed strings or bytes to a payload, and RecordParser reads them back, failing rather
 * than reading past the end. WriteRecord frames a payload with its length, type and CRC.
 * RecordReader reads those frames back from a file, one per Next call, and advances only past
 * records whose CRC matches.
 */
#include "journal/JournalRecords.h"

#include "util/PosixFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lumitag::journal {

namespace {

// Eight tables: the CRC of a byte followed by 0 to 7 zero bytes, so that
// eight bytes are taken in one step.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

const CrcTables& Tables()
{
    // Built once on first use; a function-local static is initialised safely even when several
    // threads call in at once.
    static const CrcTables tables = [] {
        CrcTables t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // Each table is derived from the previous one by pushing one more zero byte through table
        // 0.
        for (std::size_t n = 1; n < t.size(); ++n)
            for (std::uint32_t i = 0; i < 256; ++i)
                t[n][i] = (t[n - 1][i] >> 8) ^ t[0][t[n - 1][i] & 0xFF];
        return t;
    }();
    return tables;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc)
{
    const CrcTables& t = Tables();
    // The value is inverted on entry and on exit, so a returned CRC can be passed back in to
    // continue it: Crc32(payload, n, Crc32(&type, 1)) equals the CRC of type followed by payload,
    // which Next relies on.
    crc = ~crc;
    std::size_t i = 0;
    // The first four bytes mix into the running CRC and lie furthest from the step's end, so they
    // use tables 7 to 4; the last four use tables 3 to 0.
    for (; i + 8 <= size; i += 8) {
        const std::uint32_t low = crc ^ (std::uint32_t(bytes[i]) | std::uint32_t(bytes[i + 1]) << 8 |
                                         std::uint32_t(bytes[i + 2]) << 16 | std::uint32_t(bytes[i + 3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][bytes[i + 4]] ^ t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]];
    }
    // The remaining 0 to 7 bytes are handled one at a time.
    for (; i < size; ++i)
        crc = t[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void RecordBuilder::PutRaw(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
}

void RecordBuilder::PutString(const std::string& text)
{
    PutU32(static_cast<std::uint32_t>(text.size()));
    PutRaw(text.data(), text.size());
}

void RecordBuilder::PutBytes(const std::vector<std::uint8_t>& data)
{
    PutU32(static_cast<std::uint32_t>(data.size()));
    PutRaw(data.data(), data.size());
}

bool RecordParser::GetRaw(void* data, std::size_t size)
{
    // Comparing the remaining count instead of at_ + size rules out overflow, since at_ never
    // passes the end.
    if (bytes_.size() - at_ < size)
        return false;
    std::memcpy(data, bytes_.data() + at_, size);
    at_ += size;
    return true;
}

bool RecordParser::GetString(std::string& text)
{
    std::uint32_t size = 0;
    if (!GetU32(size) || bytes_.size() - at_ < size)
        return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + at_), size);
    at_ += size;
    return true;
}

bool RecordParser::GetBytes(std::vector<std::uint8_t>& data)
{
    std::uint32_t size = 0;
    if (!GetU32(size) || bytes_.size() - at_ < size)
        return false;
    data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
    at_ += size;
    return true;
}

// Advances past a length-prefixed field without copying it.
bool RecordParser::SkipBytes()
{
    std::uint32_t size = 0;
    if (!GetU32(size) || bytes_.size() - at_ < size)
        return false;
    at_ += size;
    return true;
}

bool WriteRecord(int fd, char type, const std::vector<std::uint8_t>& payload)
{
    // Next rejects any length over this limit, so such a record would end the file for the reader.
    if (payload.size() > kLargestPayload) {
        errno = EFBIG;
        return false;
    }
    std::string record;
    record.reserve(RecordSize(payload.size()));
    const std::uint32_t size = static_cast<std::uint32_t>(payload.size());
    record.append(reinterpret_cast<const char*>(&size), 4);
    record.push_back(type);
    record.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    // The CRC covers the type letter and payload but not the length, starting at byte 4.
    const std::uint32_t crc = Crc32(reinterpret_cast<const std::uint8_t*>(record.data()) + 4, record.size() - 4);
    record.append(reinterpret_cast<const char*>(&crc), 4);
    // A record cut short by a crash fails its check when read.
    return kivUtil::posix::WriteAll(fd, record);
}

bool RecordReader::Next(char& type, std::vector<std::uint8_t>& payload)
{
    std::uint32_t size = 0;
    std::uint8_t typeByte = 0;
    // The length is checked before resize, so a damaged length cannot cause a huge allocation.
    if (!kivUtil::posix::ReadAllAt(fd_, &size, 4, offset_) || size > kLargestPayload || !kivUtil::posix::ReadAllAt(fd_, &typeByte, 1, offset_ + 4))
        return false;
    payload.resize(size);
    std::uint32_t crc = 0;
    if (!kivUtil::posix::ReadAllAt(fd_, payload.data(), size, offset_ + 5) || !kivUtil::posix::ReadAllAt(fd_, &crc, 4, offset_ + 5 + size))
        return false;
    // On a mismatch offset_ is not moved, so offset() stays just after the last whole record.
    if (Crc32(payload.data(), payload.size(), Crc32(&typeByte, 1)) != crc)
        return false;
    type = static_cast<char>(typeByte);
    offset_ += static_cast<std::int64_t>(RecordSize(size));
    return true;
}

}  // namespace lumitag::journal
