// Folders of many small photos for the benchmarks: one JPEG made with a
// description and a date, copied with the date text patched per copy, three
// photos an hour (so "%ND2" numbers within each day).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "exif/Exif_stl.h"

namespace benchsupport {

inline constexpr const char* kTemplateDate = "2004:07:09 14:05:03";

// A 64 x 48 JPEG with "Beach party" and kTemplateDate in its EXIF, made in
// folder and read back.
inline std::vector<char> TemplatePhoto(const std::string& folder)
{
    const std::string path = folder + "template.tmp";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    Texif_stl exif;
    if (!image.save(QString::fromStdString(path), "JPEG", 85) || !exif.read_jpeg(path))
        throw std::runtime_error("cannot make the template photo");
    exif.set_image_description("Beach party");
    exif.set_date_time_original(2004, 7, 9, 14, 5, 3);
    if (!exif.write_jpeg(path))
        throw std::runtime_error("cannot write the template photo's EXIF");
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return bytes;
}

// Writes `count` copies of the template into folder, named by `name(i)`;
// returns their paths.
template <typename NameOf>
std::vector<std::string> WriteDatedCopies(const std::string& folder, int count, NameOf name)
{
    const auto photo = TemplatePhoto(folder);
    const std::string date(kTemplateDate);
    const auto at = std::search(photo.begin(), photo.end(), date.begin(), date.end());
    if (at == photo.end())
        throw std::runtime_error("the template photo holds no date text");
    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(count));
    auto bytes = photo;
    for (int i = 0; i < count; ++i) {
        const int minutes = i * 20;
        char text[20];
        std::snprintf(text, sizeof text, "2004:%02d:%02d %02d:%02d:00", 1 + minutes / (60 * 24 * 28) % 12,
                      1 + minutes / (60 * 24) % 28, minutes / 60 % 24, minutes % 60);
        std::copy(text, text + date.size(), bytes.begin() + (at - photo.begin()));
        files.push_back(folder + name(i));
        std::ofstream(files.back(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return files;
}

}  // namespace benchsupport
