/*
 * Writes a test JPEG of the given size, filled with a fixed two-colour diagonal gradient at
 * quality 85. Only if some field is given, it reopens the file with Texif_stl, adds the
 * description, comment, artist and date, and writes it back. Any failure throws std::runtime_error
 * naming the path.
 */
#include "support/PhotoFixtures.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <stdexcept>

#include "exif/Exif_stl.h"

namespace testsupport {

void MakePhoto(const std::string& path, const PhotoFields& fields, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(40, 90, 200));
    gradient.setColorAt(1, QColor(250, 200, 80));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    if (!image.save(QString::fromStdString(path), "JPEG", 85))
        throw std::runtime_error("cannot write " + path);

    // A year of 0 stands for no date. With no text and no date, the file stays as Qt saved it.
    const bool anyField = !fields.description.empty() || !fields.comment.empty() || !fields.artist.empty() ||
                          fields.year != 0;
    if (!anyField)
        return;
    Texif_stl exif;
    if (!exif.read_jpeg(path))
        throw std::runtime_error("cannot read " + path);
    if (!fields.description.empty())
        exif.set_image_description(fields.description);
    if (!fields.comment.empty())
        exif.set_user_comment(fields.comment);
    if (!fields.artist.empty())
        exif.set_artist(fields.artist);
    // The same date goes into all three date tags: the original, the modified and the digitized
    // one.
    if (fields.year != 0) {
        exif.set_date_time_original(fields.year, fields.month, fields.day, fields.hour, fields.minute,
                                    fields.second);
        exif.set_date_time(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second);
        exif.set_date_time_digitized(fields.year, fields.month, fields.day, fields.hour, fields.minute,
                                     fields.second);
    }
    if (!exif.write_jpeg(path))
        throw std::runtime_error("cannot write EXIF into " + path);
}

}  // namespace testsupport
