/*
 * Stores the main window's geometry in a Window group of an INI file under the XDG state folder,
 * and chooses where the window opens. LoadWindowGeometry and SaveWindowGeometry read and write
 * that group through QSettings. PlaceWindow takes what was loaded and the screens' available
 * areas, keeps the stored position on the first screen where its top can be grabbed, and otherwise
 * centres on the first screen.
 */
#include "app/WindowState.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cstdlib>

namespace lumitag {

namespace {

// How much of the window's top edge must lie on a screen for the stored
// position to count: enough to grab the window by its title bar.
constexpr int kGrabWidth = 100;
constexpr int kGrabHeight = 40;

constexpr const char* kGroup = "Window";

bool CanBeGrabbed(const QRect& area, const QRect& screen)
{
    // The strip is the window's top 40 px, or the whole window when it is shorter.
    const QRect topStrip(area.left(), area.top(), area.width(), std::min(kGrabHeight, area.height()));
    const QRect visible = topStrip.intersected(screen);
    // The strip's full height must lie on the screen, with at least 100 px of its width. For
    // example, a window 1000 wide at x 1880 on a screen 1920 wide shows only 40 px and is refused.
    return visible.width() >= std::min(kGrabWidth, area.width()) && visible.height() == topStrip.height();
}

QRect CentredOn(const QRect& screen, QSize size)
{
    QRect area(QPoint(0, 0), size);
    area.moveCenter(screen.center());
    // A window bigger than the screen keeps its title bar on it.
    area.moveLeft(std::max(area.left(), screen.left()));
    area.moveTop(std::max(area.top(), screen.top()));
    return area;
}

QSize ShrunkTo(QSize size, const QRect& screen)
{
    // Each side is capped separately: 2500x900 on a 1920x1080 screen gives 1920x900.
    return size.boundedTo(screen.size());
}

}  // namespace

std::string WindowStatePath()
{
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored, as for every XDG folder.
    const QString base = stateHome && stateHome[0] == '/' ? QString::fromLocal8Bit(stateHome)
                                                          : QDir::homePath() + "/.local/state";
    return (base + "/lumitag/window.ini").toStdString();
}

std::optional<TWindowGeometry> LoadWindowGeometry(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(kGroup);
    bool ok[4] = {};
    const QRect normal(settings.value("x").toInt(&ok[0]), settings.value("y").toInt(&ok[1]),
                       settings.value("width").toInt(&ok[2]), settings.value("height").toInt(&ok[3]));
    // toInt sets its flag false for a missing or non-numeric value, so all four keys must be
    // present and numeric.
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || normal.width() < 1 ||
        normal.height() < 1)
        return std::nullopt;
    // A missing list_height reads as 0, and a negative one is raised to 0, meaning unknown.
    const int listHeight = settings.value("list_height").toInt();
    return TWindowGeometry{normal, settings.value("maximized").toBool(), std::max(listHeight, 0)};
}

bool SaveWindowGeometry(const std::string& path, const TWindowGeometry& geometry)
{
    const QString file = QString::fromStdString(path);
    // The mkpath result is not checked; a folder that could not be made surfaces as an error
    // status after sync.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(kGroup);
    settings.setValue("x", geometry.normal.x());
    settings.setValue("y", geometry.normal.y());
    settings.setValue("width", geometry.normal.width());
    settings.setValue("height", geometry.normal.height());
    settings.setValue("maximized", geometry.maximized);
    settings.setValue("list_height", geometry.listHeight);
    settings.endGroup();
    // sync writes the file now, so status reflects this write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QRect PlaceWindow(const std::optional<TWindowGeometry>& stored, const std::vector<QRect>& screens,
                  QSize defaultSize)
{
    // With no screens, the area sits at the origin with the stored or default size, not shrunk.
    if (screens.empty())
        return QRect(QPoint(0, 0), stored ? stored->normal.size() : defaultSize);
    if (stored) {
        // The first screen in the list that can grab the window wins; its position is kept and its
        // size is shrunk to that screen.
        for (const QRect& screen : screens) {
            if (CanBeGrabbed(stored->normal, screen))
                return QRect(stored->normal.topLeft(), ShrunkTo(stored->normal.size(), screen));
        }
        return CentredOn(screens.front(), ShrunkTo(stored->normal.size(), screens.front()));
    }
    return CentredOn(screens.front(), defaultSize);
}

}  // namespace lumitag
