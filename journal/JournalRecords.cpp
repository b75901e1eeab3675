#include "journal/JournalRecords.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lumitag::journal {

namespace {

constexpr std::uint32_t kLargestPayload = 64u * 1024 * 1024;

const std::array<std::uint32_t, 256>& CrcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

bool ReadExactly(int fd, void* to, std::size_t size, std::int64_t offset)
{
    auto* bytes = static_cast<std::uint8_t*>(to);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc)
{
    const auto& table = CrcTable();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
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
    std::vector<std::uint8_t> record;
    record.reserve(RecordSize(payload.size()));
    const std::uint32_t size = static_cast<std::uint32_t>(payload.size());
    const auto* sizeBytes = reinterpret_cast<const std::uint8_t*>(&size);
    record.insert(record.end(), sizeBytes, sizeBytes + 4);
    record.push_back(static_cast<std::uint8_t>(type));
    record.insert(record.end(), payload.begin(), payload.end());
    const std::uint32_t crc = Crc32(record.data() + 4, record.size() - 4);
    const auto* crcBytes = reinterpret_cast<const std::uint8_t*>(&crc);
    record.insert(record.end(), crcBytes, crcBytes + 4);
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool RecordReader::Next(char& type, std::vector<std::uint8_t>& payload)
{
    std::uint32_t size = 0;
    std::uint8_t typeByte = 0;
    if (!ReadExactly(fd_, &size, 4, offset_) || size > kLargestPayload || !ReadExactly(fd_, &typeByte, 1, offset_ + 4))
        return false;
    payload.resize(size);
    std::uint32_t crc = 0;
    if (!ReadExactly(fd_, payload.data(), size, offset_ + 5) || !ReadExactly(fd_, &crc, 4, offset_ + 5 + size))
        return false;
    if (Crc32(payload.data(), payload.size(), Crc32(&typeByte, 1)) != crc)
        return false;
    type = static_cast<char>(typeByte);
    offset_ += static_cast<std::int64_t>(RecordSize(size));
    return true;
}

}  // namespace lumitag::journal
