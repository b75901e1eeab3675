// IPTC IIM datasets and the Photoshop image resources that carry them in a
// JPEG's APP13 segments. Parsing keeps every byte, so a block serialises back
// exactly as it was read unless a value was set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumitag::metadata {

using Bytes = std::vector<std::uint8_t>;

struct IimDataset {
    std::uint8_t record = 0;
    std::uint8_t number = 0;
    Bytes header;  // marker, record, number and length field as stored
    Bytes value;
};

class IptcRecords {
public:
    static constexpr std::uint8_t kCaption = 120;  // 2:120 Caption-Abstract
    static constexpr std::uint8_t kByLine = 80;    // 2:80 By-line, repeatable
    static constexpr std::uint8_t kDateCreated = 55;  // 2:55 CCYYMMDD
    static constexpr std::uint8_t kTimeCreated = 60;  // 2:60 HHMMSS+HHMM

    // nullopt when the bytes are no sequence of datasets (zero padding after
    // the last one is allowed).
    static std::optional<IptcRecords> Parse(const Bytes& bytes);
    Bytes Serialize() const;

    // Record 2 values as UTF-8; repeated datasets joined by "; ". Read in the
    // character set 1:90 declares; without one, as exiftool reads them:
    // Windows-1252 ("Latin").
    std::optional<std::string> Text(std::uint8_t number) const;

    // The bytes of the first dataset 2:number; nullopt when there is none.
    std::optional<std::string> Raw(std::uint8_t number) const;
    // Replaces the value of the first dataset 2:number, which must exist
    // (a value of digits needs no character set); true when it changed.
    bool ReplaceRaw(std::uint8_t number, const std::string& value);

    enum class SetResult { Unchanged, Changed, CannotEncode };
    // Replaces every dataset 2:number by one holding the text; an empty text
    // removes them. Written in UTF-8 when the block declares UTF-8 or can be
    // declared so without changing how its other values read, else in
    // Windows-1252 when the block declares no other set and the text fits
    // it; so the bytes always read back as the text.
    SetResult SetText(std::uint8_t number, const std::string& text);

private:
    enum class Charset { Undeclared, Utf8, Other };
    Charset DeclaredCharset() const;
    std::string Decode(const Bytes& value) const;
    bool Record2IsAscii(std::uint8_t except) const;
    void DeclareUtf8();
    std::optional<Bytes> Encode(std::uint8_t number, const std::string& text);
    void Insert(IimDataset dataset);

    std::vector<IimDataset> datasets_;
    Bytes trailing_;  // zero padding after the last dataset
};

struct PhotoshopResource {
    Bytes signature;  // four bytes, "8BIM" mostly
    std::uint16_t id = 0;
    Bytes name;       // Pascal string with its pad byte
    Bytes data;
};

class PhotoshopResources {
public:
    static constexpr std::uint16_t kIptc = 0x0404;
    static constexpr std::uint16_t kIptcDigest = 0x0425;

    // The bytes after the "Photoshop 3.0" signature; nullopt when they are no
    // sequence of resources (zero padding after the last one is allowed).
    static std::optional<PhotoshopResources> Parse(const Bytes& bytes);
    Bytes Serialize() const;

    PhotoshopResource* Find(std::uint16_t id);

private:
    std::vector<PhotoshopResource> resources_;
    Bytes trailing_;
};

// The MD5 digest Photoshop stores in resource 0x0425 for an IPTC block.
Bytes IptcDigest(const Bytes& iptc);

}  // namespace lumitag::metadata
