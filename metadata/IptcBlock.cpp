/*
 * Parses, edits and rebuilds IPTC IIM records and the Photoshop image resources that carry them,
 * keeping the bytes of every entry it does not edit. Parse keeps each entry's original header
 * bytes and any run of trailing zero bytes, and Serialize writes them back as they were, so an
 * unchanged block round-trips exactly. SetText and ReplaceRaw rebuild only the datasets they
 * change, through MakeDataset. Encode picks the byte form of a new text from the declared
 * character set and may add a UTF-8 declaration to record 1.
 */
#include "metadata/IptcBlock.h"

#include <QCryptographicHash>

#include <algorithm>

#include "util/kivUtil.h"

namespace lumitag::metadata {

namespace {

constexpr std::uint8_t kTagMarker = 0x1C;
constexpr std::uint8_t kEnvelope = 1;
constexpr std::uint8_t kApplication = 2;
constexpr std::uint8_t kCodedCharacterSet = 90;  // 1:90
// ESC % G, the ISO 2022 escape that declares UTF-8 in dataset 1:90.
const Bytes kUtf8Declaration = {0x1B, '%', 'G'};

// True when every byte from `from` to the end is zero; `from` equal to the size gives true.
bool AllZero(const Bytes& bytes, std::size_t from)
{
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                       [](std::uint8_t b) { return b == 0; });
}

bool IsAscii(const Bytes& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

// The header is 0x1C, record, number, then the length: two bytes below 0x8000, else 80 04 and four
// length bytes. E.g. 300 bytes gives 01 2C; 40000 gives 80 04 00 00 9C 40.
IimDataset MakeDataset(std::uint8_t record, std::uint8_t number, Bytes value)
{
    IimDataset dataset{record, number, {kTagMarker, record, number}, std::move(value)};
    const std::size_t size = dataset.value.size();
    if (size < 0x8000) {
        dataset.header.push_back(static_cast<std::uint8_t>(size >> 8));
        dataset.header.push_back(static_cast<std::uint8_t>(size));
    } else {  // extended length: four bytes follow
        dataset.header.insert(dataset.header.end(), {0x80, 0x04, static_cast<std::uint8_t>(size >> 24),
                                                     static_cast<std::uint8_t>(size >> 16),
                                                     static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    }
    return dataset;
}

std::uint32_t BigEndian32(const Bytes& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

}  // namespace

std::optional<IptcRecords> IptcRecords::Parse(const Bytes& bytes)
{
    IptcRecords records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Data that does not start with the tag marker ends the datasets; it is accepted only as
        // zero padding, kept in trailing_.
        if (bytes[at] != kTagMarker) {
            if (!AllZero(bytes, at))
                return std::nullopt;
            records.trailing_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
            break;
        }
        // Five header bytes: marker, record, number and a two-byte length.
        if (bytes.size() - at < 5)
            return std::nullopt;
        std::size_t headerSize = 5;
        std::size_t size = std::size_t(bytes[at + 3]) << 8 | bytes[at + 4];
        // With the high bit set, the low bits give how many following bytes hold the length, from
        // 1 to 4. E.g. 80 04 00 00 9C 40 is a 40000-byte value behind a 9-byte header.
        if (size & 0x8000) {
            const std::size_t lengthBytes = size & 0x7FFF;
            if (lengthBytes == 0 || lengthBytes > 4 || bytes.size() - at < 5 + lengthBytes)
                return std::nullopt;
            size = 0;
            for (std::size_t i = 0; i < lengthBytes; ++i)
                size = size << 8 | bytes[at + 5 + i];
            headerSize += lengthBytes;
        }
        // Written as a subtraction so a huge declared size cannot overflow; at + headerSize is
        // already known to be in range.
        if (bytes.size() - at - headerSize < size)
            return std::nullopt;
        const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        // The header is kept as read, so Serialize reproduces it byte for byte.
        records.datasets_.push_back({bytes[at + 1], bytes[at + 2], Bytes(start, start + static_cast<std::ptrdiff_t>(headerSize)),
                                     Bytes(start + static_cast<std::ptrdiff_t>(headerSize),
                                           start + static_cast<std::ptrdiff_t>(headerSize + size))});
        at += headerSize + size;
    }
    return records;
}

Bytes IptcRecords::Serialize() const
{
    Bytes out;
    for (const IimDataset& dataset : datasets_) {
        out.insert(out.end(), dataset.header.begin(), dataset.header.end());
        out.insert(out.end(), dataset.value.begin(), dataset.value.end());
    }
    out.insert(out.end(), trailing_.begin(), trailing_.end());
    return out;
}

// Every record-2 dataset of the number is decoded and joined with "; " in file order; nullopt when
// there is none. E.g. By-lines "A" and "B" give "A; B".
std::optional<std::string> IptcRecords::Text(std::uint8_t number) const
{
    std::optional<std::string> text;
    for (const IimDataset& dataset : datasets_) {
        if (dataset.record != kApplication || dataset.number != number)
            continue;
        const std::string value = Decode(dataset.value);
        text = text ? *text + "; " + value : value;
    }
    return text;
}

std::optional<std::string> IptcRecords::Raw(std::uint8_t number) const
{
    for (const IimDataset& dataset : datasets_)
        if (dataset.record == kApplication && dataset.number == number)
            return std::string(dataset.value.begin(), dataset.value.end());
    return std::nullopt;
}

// Only the first matching dataset is replaced; false when none exists, since nothing is created,
// or when its bytes already equal the value.
bool IptcRecords::ReplaceRaw(std::uint8_t number, const std::string& value)
{
    for (IimDataset& dataset : datasets_) {
        if (dataset.record != kApplication || dataset.number != number)
            continue;
        if (Bytes(value.begin(), value.end()) == dataset.value)
            return false;
        dataset = MakeDataset(kApplication, number, Bytes(value.begin(), value.end()));
        return true;
    }
    return false;
}

IptcRecords::Charset IptcRecords::DeclaredCharset() const
{
    for (const IimDataset& dataset : datasets_)
        if (dataset.record == kEnvelope && dataset.number == kCodedCharacterSet)
            return dataset.value == kUtf8Declaration ? Charset::Utf8 : Charset::Other;
    return Charset::Undeclared;
}

std::string IptcRecords::Decode(const Bytes& value) const
{
    const std::string bytes(value.begin(), value.end());
    switch (DeclaredCharset()) {
    // An undeclared block is read as Windows-1252.
    case Charset::Undeclared: return kivUtil::Windows1252ToUtf8(bytes);
    case Charset::Utf8:
    case Charset::Other: break;  // an ISO 2022 set only designated: as exiftool, not translated
    }
    // Valid UTF-8 reads as such, other bytes as Windows-1252.
    return kivUtil::Utf8ToAnsi(bytes);
}

// The datasets `except` are about to be replaced and do not count.
bool IptcRecords::Record2IsAscii(std::uint8_t except) const
{
    for (const IimDataset& dataset : datasets_)
        if (dataset.record == kEnvelope && dataset.number == kCodedCharacterSet)
            return false;  // some other character set is declared
    // True only when every record-2 value, apart from those of `except`, is pure ASCII, so
    // declaring UTF-8 cannot change how the other texts read.
    return std::all_of(datasets_.begin(), datasets_.end(),
                       [&](const IimDataset& d) {
                           return d.record != kApplication || d.number == except || IsAscii(d.value);
                       });
}

void IptcRecords::DeclareUtf8()
{
    Insert(MakeDataset(kEnvelope, kCodedCharacterSet, kUtf8Declaration));
}

std::optional<Bytes> IptcRecords::Encode(std::uint8_t number, const std::string& text)
{
    const Bytes utf8(text.begin(), text.end());
    const Charset charset = DeclaredCharset();
    // Text that is not valid UTF-8 is refused whatever the block declares.
    if (!kivUtil::IsValidUtf8(text))
        return std::nullopt;
    // ASCII reads the same under every set and goes as it is.
    if (IsAscii(utf8) || charset == Charset::Utf8)
        return utf8;
    if (charset == Charset::Other)
        return std::nullopt;  // a set the block names and Lumitag does not write
    // Undeclared with only ASCII elsewhere: UTF-8 is declared here, in place, before the value is
    // returned.
    if (charset == Charset::Undeclared && Record2IsAscii(number)) {
        DeclareUtf8();
        return utf8;
    }
    // Otherwise the text must fit Windows-1252, the set Decode assumes for an undeclared block;
    // nullopt when it does not.
    const auto latin = kivUtil::Utf8ToWindows1252(text);
    return latin ? std::optional<Bytes>(Bytes(latin->begin(), latin->end())) : std::nullopt;
}

// Datasets stay in record and number order.
void IptcRecords::Insert(IimDataset dataset)
{
    // Placed before the first dataset with a greater record, or the same record and a greater
    // number, so after any equal ones.
    const auto at = std::find_if(datasets_.begin(), datasets_.end(), [&](const IimDataset& d) {
        return d.record > dataset.record || (d.record == dataset.record && d.number > dataset.number);
    });
    datasets_.insert(at, std::move(dataset));
}

IptcRecords::SetResult IptcRecords::SetText(std::uint8_t number, const std::string& text)
{
    auto matches = [number](const IimDataset& d) { return d.record == kApplication && d.number == number; };
    const auto count = std::count_if(datasets_.begin(), datasets_.end(), matches);
    // Empty text deletes every copy; Unchanged when there was none.
    if (text.empty()) {
        datasets_.erase(std::remove_if(datasets_.begin(), datasets_.end(), matches), datasets_.end());
        return count ? SetResult::Changed : SetResult::Unchanged;
    }
    // A single copy that already decodes to the text keeps its bytes, even if they are encoded
    // another way.
    if (count == 1 && Text(number) == text)
        return SetResult::Unchanged;
    const std::optional<Bytes> value = Encode(number, text);
    if (!value)
        return SetResult::CannotEncode;
    IimDataset dataset = MakeDataset(kApplication, number, *value);
    // The first copy keeps its place; the others go.
    const auto place = std::find_if(datasets_.begin(), datasets_.end(), matches);
    if (place == datasets_.end()) {
        Insert(std::move(dataset));
        return SetResult::Changed;
    }
    *place = std::move(dataset);
    // Copies after the first are erased; those before it do not exist, since `place` is the first
    // match.
    datasets_.erase(std::remove_if(place + 1, datasets_.end(), matches), datasets_.end());
    return SetResult::Changed;
}

std::optional<PhotoshopResources> PhotoshopResources::Parse(const Bytes& bytes)
{
    PhotoshopResources resources;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Fewer than four bytes left, or a zero byte where a signature would start, ends the list;
        // accepted only as zero padding.
        if (bytes.size() - at < 4 || bytes[at] == 0) {
            if (!AllZero(bytes, at))
                return std::nullopt;
            resources.trailing_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
            break;
        }
        PhotoshopResource resource;
        resource.signature.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
        static const Bytes kKnown[] = {{'8', 'B', 'I', 'M'}, {'P', 'H', 'U', 'T'}, {'A', 'g', 'H', 'g'},
                                       {'D', 'C', 'S', 'R'}, {'M', 'e', 'S', 'a'}};
        // An unknown signature makes the whole block unreadable.
        if (std::find(std::begin(kKnown), std::end(kKnown), resource.signature) == std::end(kKnown))
            return std::nullopt;
        if (bytes.size() - at < 7)
            return std::nullopt;
        resource.id = static_cast<std::uint16_t>(bytes[at + 4] << 8 | bytes[at + 5]);
        // A Pascal name, its length byte plus that many bytes, padded to an even total. E.g.
        // length 0 gives 2 bytes, length 3 gives 4.
        const std::size_t nameSize = (1 + bytes[at + 6] + 1) & ~std::size_t(1);  // even, length byte included
        // Room for the name and the four size bytes that follow it.
        if (bytes.size() - at < 6 + nameSize + 4)
            return std::nullopt;
        resource.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 6),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 6 + nameSize));
        const std::size_t dataAt = at + 6 + nameSize + 4;
        const std::size_t size = BigEndian32(bytes, at + 6 + nameSize);
        if (bytes.size() - dataAt < size)
            return std::nullopt;
        resource.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(dataAt),
                             bytes.begin() + static_cast<std::ptrdiff_t>(dataAt + size));
        // Data is padded to an even length; the very last pad byte may be missing.
        at = std::min(bytes.size(), dataAt + ((size + 1) & ~std::size_t(1)));
        resources.resources_.push_back(std::move(resource));
    }
    return resources;
}

Bytes PhotoshopResources::Serialize() const
{
    Bytes out;
    for (const PhotoshopResource& resource : resources_) {
        out.insert(out.end(), resource.signature.begin(), resource.signature.end());
        out.push_back(static_cast<std::uint8_t>(resource.id >> 8));
        out.push_back(static_cast<std::uint8_t>(resource.id));
        out.insert(out.end(), resource.name.begin(), resource.name.end());
        const std::size_t size = resource.data.size();
        out.insert(out.end(), {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                               static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
        out.insert(out.end(), resource.data.begin(), resource.data.end());
        // An odd data length gets one zero pad byte, even when the parsed one was missing.
        if (size % 2)
            out.push_back(0);
    }
    out.insert(out.end(), trailing_.begin(), trailing_.end());
    return out;
}

PhotoshopResource* PhotoshopResources::Find(std::uint16_t id)
{
    // The first resource with the id and the 8BIM signature; the other signatures never match.
    for (PhotoshopResource& resource : resources_)
        if (resource.id == id && resource.signature == Bytes{'8', 'B', 'I', 'M'})
            return &resource;
    return nullptr;
}

Bytes IptcDigest(const Bytes& iptc)
{
    // MD5 of the serialized records as 16 raw bytes, the form WriteIptc stores in the digest
    // resource.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(iptc.data()), static_cast<qsizetype>(iptc.size())),
        QCryptographicHash::Md5);
    return Bytes(digest.begin(), digest.end());
}

}  // namespace lumitag::metadata
