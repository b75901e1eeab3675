// Photos with XMP and IPTC made by exiftool from a camera sample, and what
// exiftool and exiv2 read back from them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace metadatatest {

// Segment signatures with their terminating zero byte.
inline const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
inline const std::string kExtensionSignature("http://ns.adobe.com/xmp/extension/\0", 35);
inline const std::string kPhotoshopSignature("Photoshop 3.0\0", 14);
constexpr std::uint16_t kApp13 = 0xFFED;

enum class Places { XmpAndIptc, XmpOnly, IptcOnly, Neither, ExtendedXmp };
const char* Name(Places places);

// A copy of a camera sample at path, given old captions, dates and other
// values in the places named: XMP dc:description "Old description",
// dc:creator "Old Artist", dc:subject "keep1", dc:title "Kept title",
// photoshop:DateCreated and exif:DateTimeOriginal 2001:02:03 04:05:06+02:00;
// IPTC Caption-Abstract "Old caption", By-line "Old By-line", Keywords k1
// and k2, City "Paris", and the IPTC digest. ExtendedXmp adds a dc:rights of
// 70000 characters, which exiftool moves into extension segments.
// False when exiftool fails.
bool MakePhoto(const std::string& path, Places places);

// exiftool -G1 -a: "Group:Tag" to value (lists joined by ", ").
std::map<std::string, std::string> ExiftoolTags(const std::string& path);
// Runs exiftool with the arguments on the file, overwriting it.
bool Exiftool(const std::vector<std::string>& arguments, const std::string& path);
// exiv2's print of the IPTC datasets (-pi) and of the XMP packet (-pX).
std::string Exiv2Print(const std::string& option, const std::string& path);

using Bytes = std::vector<std::uint8_t>;
// The payload of every segment before the image data whose payload starts
// with the signature, in file order.
std::vector<Bytes> Segments(const std::string& path, std::uint16_t code, const std::string& signature);
// The bytes from the start of the image data (SOS) to the end.
Bytes ImageData(const std::string& path);
// Replaces the first occurrence of `from` in the file by `to`, same length.
bool PatchFile(const std::string& path, const std::string& from, const std::string& to);

}  // namespace metadatatest
