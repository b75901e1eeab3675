// Where the main window opens: centred on the first start, then with the
// size and position it had when it was last closed, kept in a small state
// file of its own (not in the options file). Window-free: needs Qt Core.
#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

namespace lumitag {

struct TWindowGeometry {
    QRect normal;  // the window's area when neither maximised nor minimised
    bool maximized = false;
    int listHeight = 0;  // the file list's share of the splitter below it; 0 when unknown
};

// $XDG_STATE_HOME/lumitag/window.ini, with ~/.local/state as the default.
std::string WindowStatePath();

// The geometry stored at path; nullopt when there is none or it cannot be
// read (missing keys, a size below 1).
std::optional<TWindowGeometry> LoadWindowGeometry(const std::string& path);

// Replaces the file at path, creating its folder; false when that failed.
bool SaveWindowGeometry(const std::string& path, const TWindowGeometry& geometry);

// The area the window takes among the screens' available areas (the first
// is the primary screen): the stored area when enough of its top lies on a
// screen to grab it there, its size shrunk to that screen; otherwise the
// stored size (or defaultSize on a first start) centred on the primary
// screen. An area bigger than the screen starts at the screen's corner.
QRect PlaceWindow(const std::optional<TWindowGeometry>& stored, const std::vector<QRect>& screens,
                  QSize defaultSize);

}  // namespace lumitag
