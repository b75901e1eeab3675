#include "journal/JournalRecords.h"

#include "util/PosixFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lumitag::journal {

namespace {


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
    const std::uint32_t crc = Crc32(reinterpret_cast<const std::uint8_t*>(record.data()) + 4, record.size() - 4);
    record.append(reinterpret_cast<const char*>(&crc), 4);
    // A record cut short by a crash fails its check when read.
    return kivUtil::posix::WriteAll(fd, record);
}

bool RecordReader::Next(char& type, std::vector<std::uint8_t>& payload)
{
    std::uint32_t size = 0;
    std::uint8_t typeByte = 0;
    if (!kivUtil::posix::ReadAllAt(fd_, &size, 4, offset_) || size > kLargestPayload || !kivUtil::posix::ReadAllAt(fd_, &typeByte, 1, offset_ + 4))
        return false;
    payload.resize(size);
    std::uint32_t crc = 0;
    if (!kivUtil::posix::ReadAllAt(fd_, payload.data(), size, offset_ + 5) || !kivUtil::posix::ReadAllAt(fd_, &crc, 4, offset_ + 5 + size))
        return false;
    if (Crc32(payload.data(), payload.size(), Crc32(&typeByte, 1)) != crc)
        return false;
    type = static_cast<char>(typeByte);
    offset_ += static_cast<std::int64_t>(RecordSize(size));
    return true;
}

}  // namespace lumitag::journal
