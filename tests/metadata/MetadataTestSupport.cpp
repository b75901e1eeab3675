/*
 * Builds JPEG test photos and reads their metadata back for the metadata tests. MakePhoto copies a
 * sample image and passes tag arguments through Exiftool. ExiftoolTags and Exiv2Print read the
 * metadata back through the two command-line tools. Segments, ImageData and PatchFile work on the
 * raw file bytes. Every external tool runs through testsupport::RunCommand. Exiftool and
 * ExiftoolTags treat a nonzero exit status as failure, giving false or an empty map.
 */
#include "MetadataTestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/stat.h>

#include "exif/Exif_stl.h"

namespace metadatatest {

const char* Name(Places places)
{
    switch (places) {
    case Places::XmpAndIptc: return "XmpAndIptc";
    case Places::XmpOnly: return "XmpOnly";
    case Places::IptcOnly: return "IptcOnly";
    case Places::Neither: return "Neither";
    case Places::ExtendedXmp: return "ExtendedXmp";
    }
    // A value cast into Places from outside the five enumerators falls through the switch to "?".
    return "?";
}

bool Exiftool(const std::vector<std::string>& arguments, const std::string& path)
{
    // Giving "-q" twice also silences warnings. -overwrite_original rewrites the file in place
    // without leaving a backup copy beside it. The path goes last, after the tag arguments.
    std::vector<std::string> argv = {"exiftool", "-q", "-q", "-overwrite_original"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(path);
    return testsupport::RunCommand(argv).status == 0;
}

bool MakePhoto(const std::string& path, Places places)
{
    // The copy is given mode 0644 so that exiftool can rewrite it in place.
    testsupport::CopyFile(testsupport::SamplesDir() + "/Canon_40D.jpg", path);
    ::chmod(path.c_str(), 0644);
    // XmpAndIptc, XmpOnly and ExtendedXmp get the XMP values, and XmpAndIptc and IptcOnly get the
    // IPTC values. Neither keeps whatever metadata the sample already has. IPTCDigest=new makes
    // exiftool store the digest of the IPTC block it writes.
    const std::vector<std::string> xmp = {
        "-XMP-dc:Description=Old description", "-XMP-dc:Creator=Old Artist", "-XMP-dc:Subject=keep1",
        "-XMP-dc:Title=Kept title", "-XMP-photoshop:DateCreated=2001:02:03 04:05:06+02:00",
        "-XMP-exif:DateTimeOriginal=2001:02:03 04:05:06+02:00"};
    const std::vector<std::string> iptc = {"-IPTC:Caption-Abstract=Old caption", "-IPTC:By-line=Old By-line",
                                           "-IPTC:Keywords=k1", "-IPTC:Keywords=k2", "-IPTC:City=Paris",
                                           "-Photoshop:IPTCDigest=new"};
    std::vector<std::string> arguments;
    if (places == Places::XmpAndIptc || places == Places::XmpOnly || places == Places::ExtendedXmp)
        arguments.insert(arguments.end(), xmp.begin(), xmp.end());
    if (places == Places::XmpAndIptc || places == Places::IptcOnly)
        arguments.insert(arguments.end(), iptc.begin(), iptc.end());
    // A 70000-character value cannot fit in one APP1 segment, whose payload is at most 65533
    // bytes. This forces exiftool to split the packet into extension segments.
    if (places == Places::ExtendedXmp)
        arguments.push_back("-XMP-dc:Rights=" + std::string(70000, 'r'));
    // Neither leaves no arguments, so exiftool is not run and the call reports success.
    return arguments.empty() || Exiftool(arguments, path);
}

std::map<std::string, std::string> ExiftoolTags(const std::string& path)
{
    // -j gives JSON and -G1 prefixes each tag with its group. -a keeps duplicate tags and -struct
    // keeps structures as JSON objects. The charset option makes exiftool read unmarked IPTC text
    // as Latin.
    const auto result = testsupport::RunCommand({"exiftool", "-j", "-G1", "-a", "-struct", "-charset", "iptc=Latin", path});
    std::map<std::string, std::string> tags;
    if (result.status != 0)
        return tags;
    // exiftool -j prints an array with one object per file, and index 0 is the only file. Arrays
    // are joined, so Keywords k1 and k2 become "k1, k2". A number such as 5 is kept as its JSON
    // text "5".
    const auto json = nlohmann::json::parse(result.output)[0];
    for (const auto& [key, value] : json.items()) {
        if (value.is_string()) {
            tags[key] = value.get<std::string>();
        } else if (value.is_array()) {
            std::string joined;
            for (const auto& item : value)
                joined += (joined.empty() ? "" : ", ") + (item.is_string() ? item.get<std::string>() : item.dump());
            tags[key] = joined;
        } else {
            tags[key] = value.dump();
        }
    }
    return tags;
}

std::string Exiv2Print(const std::string& option, const std::string& path)
{
    // Returns the printed output whatever the exit status.
    return testsupport::RunCommand({"exiv2", option, path}).output;
}

std::vector<Bytes> Segments(const std::string& path, std::uint16_t code, const std::string& signature)
{
    const Bytes file = testsupport::ReadBytes(path);
    std::vector<Bytes> found;
    // The scan starts at offset 2, past the start-of-image marker. Each segment's big-endian
    // length counts its two length bytes but not the marker. Example: a marker at 2 with length 16
    // gives a payload of bytes 6 to 19, and the next marker is read at 20.
    std::size_t at = 2;
    // A byte other than FF where a marker is expected ends the scan. So does SOS, EOI, or fewer
    // than four bytes left.
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const std::uint16_t marker = static_cast<std::uint16_t>(file[at] << 8 | file[at + 1]);
        if (marker == Texif_stl::marker_sos || marker == Texif_stl::marker_eoi)
            break;
        const std::size_t length = static_cast<std::size_t>(file[at + 2] << 8 | file[at + 3]);
        const Bytes payload(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + 2 + length)));
        // The signature is compared including its terminating zero byte, as the header constants
        // hold it.
        if (marker == code && payload.size() >= signature.size() &&
            std::equal(signature.begin(), signature.end(), payload.begin()))
            found.push_back(payload);
        at += 2 + length;
    }
    return found;
}

Bytes ImageData(const std::string& path)
{
    // read_jpeg supplies sos_position. A file it cannot parse gives an empty result.
    Texif_stl document;
    if (!document.read_jpeg(path))
        return {};
    const Bytes file = testsupport::ReadBytes(path);
    return Bytes(file.begin() + document.sos_position, file.end());
}

bool PatchFile(const std::string& path, const std::string& from, const std::string& to)
{
    Bytes file = testsupport::ReadBytes(path);
    // Only the first match is replaced. Because the lengths must be equal, no offset in the file
    // moves. A missing pattern or a length mismatch returns false without writing.
    const auto at = std::search(file.begin(), file.end(), from.begin(), from.end());
    if (at == file.end() || from.size() != to.size())
        return false;
    std::copy(to.begin(), to.end(), at);
    testsupport::WriteBytes(path, file);
    return true;
}

}  // namespace metadatatest
