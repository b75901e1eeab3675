// Where the main window opens, and the state file that remembers it.
#include "app/WindowState.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using lumitag::PlaceWindow;
using lumitag::TWindowGeometry;
using testsupport::ScratchDir;

namespace {

// The size the window takes when nothing is stored; centred on kLaptop it gives (1366-864)/2 = 251
// and (768-579)/2 = 94 after rounding down, the first case's position.
const QSize kDefault(864, 579);
const QRect kLaptop(0, 0, 1366, 768);
// Sits directly right of kLaptop and shares its top edge, as a second monitor would.
const QRect kRightMonitor(1366, 0, 1920, 1080);

TEST(WindowPlacement, CentredFirstThenWhereItWasUnlessThatIsOffEveryScreen)
{
    const struct {
        const char* what;
        std::optional<TWindowGeometry> stored;
        std::vector<QRect> screens;
        QRect expected;
    } cases[] = {
        {"first start", std::nullopt, {kLaptop}, QRect(251, 94, 864, 579)},
        {"first start, primary on the right", std::nullopt, {kRightMonitor, kLaptop}, QRect(1894, 250, 864, 579)},
        {"where it was", TWindowGeometry{QRect(40, 30, 900, 600), false}, {kLaptop}, QRect(40, 30, 900, 600)},
        {"on the second screen", TWindowGeometry{QRect(2000, 100, 800, 500), false}, {kLaptop, kRightMonitor},
         QRect(2000, 100, 800, 500)},
        {"that screen is gone", TWindowGeometry{QRect(2000, 100, 800, 500), false}, {kLaptop},
         QRect(283, 134, 800, 500)},
        {"above the screen", TWindowGeometry{QRect(100, -300, 800, 500), false}, {kLaptop}, QRect(283, 134, 800, 500)},
        {"title bar a sliver on the left", TWindowGeometry{QRect(-750, 100, 800, 500), false}, {kLaptop},
         QRect(283, 134, 800, 500)},
        {"mostly left, grabbable", TWindowGeometry{QRect(-600, 100, 800, 500), false}, {kLaptop},
         QRect(-600, 100, 800, 500)},
        {"bigger than this screen", TWindowGeometry{QRect(0, 0, 1900, 1000), true}, {kLaptop}, QRect(0, 0, 1366, 768)},
        {"no screen at all", std::nullopt, {}, QRect(0, 0, 864, 579)},
    };
    // The first screen of each list acts as the primary, so the second case centres on
    // kRightMonitor at 1366 + (1920-864)/2 = 1894. A stored rect whose screen is gone, or that
    // leaves too little of itself on screen (50 px at x = -750, against 200 px at x = -600), is
    // centred again at its own size: 283,134 for 800x500.
    for (const auto& c : cases)
        EXPECT_EQ(PlaceWindow(c.stored, c.screens, kDefault), c.expected) << c.what;
}

TEST(WindowState, TheFileKeepsTheGeometryUnderTheStateFolder)
{
    ScratchDir home;
    // An absolute XDG_STATE_HOME is used as it is; the relative one set next is passed over for
    // HOME/.local/state.
    setenv("XDG_STATE_HOME", home.file("state").c_str(), 1);
    EXPECT_EQ(lumitag::WindowStatePath(), home.file("state/lumitag/window.ini"));
    setenv("XDG_STATE_HOME", "relative/state", 1);
    setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(lumitag::WindowStatePath(), home.file(".local/state/lumitag/window.ini"));

    const std::string path = home.file("state/lumitag/window.ini");
    EXPECT_FALSE(lumitag::LoadWindowGeometry(path)) << "first start";
    // A negative x, maximized and a list height that is no default, so the round trip shows that
    // each field is kept.
    ASSERT_TRUE(lumitag::SaveWindowGeometry(path, {QRect(-20, 35, 1000, 700), true, 321}));
    const auto loaded = lumitag::LoadWindowGeometry(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->normal, QRect(-20, 35, 1000, 700));
    EXPECT_TRUE(loaded->maximized);
    EXPECT_EQ(loaded->listHeight, 321);

    for (const char* damaged : {"[Window]\nx=1\ny=2\nwidth=300\n", "[Window]\nx=1\ny=2\nwidth=0\nheight=5\n",
                                "[Window]\nx=a\ny=2\nwidth=300\nheight=200\n", "\xFF\xFE garbage"}) {
        std::ofstream(path, std::ios::trunc) << damaged;
        EXPECT_FALSE(lumitag::LoadWindowGeometry(path)) << damaged;
    }
    std::filesystem::remove(path);
    // A folder at the file's path makes both the read and the write fail.
    std::filesystem::create_directories(path);
    EXPECT_FALSE(lumitag::LoadWindowGeometry(path)) << "a folder in its place";
    EXPECT_FALSE(lumitag::SaveWindowGeometry(path, {QRect(0, 0, 10, 10), false}));
}

}  // namespace
