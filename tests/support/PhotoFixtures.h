// Photos made for tests: small real JPEGs with chosen EXIF fields. Needs no
// window; the image is drawn and saved with Qt Gui.
#pragma once

#include <string>

namespace testsupport {

// EXIF fields for a made-up photo; empty texts and a zero year are left out.
struct PhotoFields {
    std::string description;
    std::string comment;
    std::string artist;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Writes a small real JPEG (a gradient of the given size) at path, with the
// fields written by the engine when any is given.
void MakePhoto(const std::string& path, const PhotoFields& fields = {}, int width = 64, int height = 48);

}  // namespace testsupport
