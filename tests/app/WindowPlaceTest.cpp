// Where the main window comes back from its stored place: only a place it
// can be seen and grabbed at, and only in the size its controls are laid
// out for.

#include "WindowTestSupport.h"
#include "app/Settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

// The place a refused window falls back to, and the size an accepted one must have. The first test
// gives MainWindowPlace made-up screens and checks the rule by itself; the second writes the same
// kind of values to Config.Ini and looks at the geometry of a real main window. The second one
// runs the fixture's SetUp again for each case, since the place is taken when the window is made.
const QRect kDesign(331, 216, 255, 92);

TEST(MainWindowPlace, KeepsAPlaceOnAScreenInTheDesignSize) {
    // Two screens side by side, the second higher than the first.
    const QList<QRect> screens{QRect(0, 0, 1024, 768), QRect(1024, -200, 800, 600)};
    // At least 20 x 20 pixels must show on a screen: at left -235 the window ends at 20 and stays,
    // at -236 it shows 19 columns and is refused. At (1005, 300) the first screen shows 19 columns
    // but the second 236. A wrong positive size discards the place too, while a size of zero or
    // less keeps the place.
    const struct {
        const char* what;
        QRect stored;
        QRect place;
    } cases[] = {
        {"inside the first screen", QRect(30, 40, 255, 92), QRect(30, 40, 255, 92)},
        {"on the second screen", QRect(1200, -150, 255, 92), QRect(1200, -150, 255, 92)},
        {"20 x 20 pixels left at the first screen's bottom right", QRect(1004, 748, 255, 92),
         QRect(1004, 748, 255, 92)},
        {"20 x 20 pixels left at the first screen's left", QRect(-235, 100, 255, 92),
         QRect(-235, 100, 255, 92)},
        {"19 pixels left at the left", QRect(-236, 100, 255, 92), kDesign},
        {"19 pixels left above the bottom", QRect(100, 768 - 19, 255, 92), kDesign},
        {"below the second screen, beside the first", QRect(1100, 500, 255, 92), kDesign},
        {"far away", QRect(5000, 5000, 255, 92), kDesign},
        {"across the screens' edge, mostly on the second", QRect(1005, 300, 255, 92),
         QRect(1005, 300, 255, 92)},
        {"19 pixels on the first screen, none on the second", QRect(1005, 650, 255, 92), kDesign},
        {"another width", QRect(30, 40, 300, 92), kDesign},
        {"another height", QRect(30, 40, 255, 91), kDesign},
        {"no size stored: the design size where it was", QRect(30, 40, 0, 0),
         QRect(30, 40, 255, 92)},
        {"a negative size: the design size where it was", QRect(30, 40, -5, -1),
         QRect(30, 40, 255, 92)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::MainWindowPlace(c.stored.left(), c.stored.top(), c.stored.width(),
                                       c.stored.height(), screens),
                  c.place)
            << c.what;
    }
    // Without screens to judge by, the stored place stands.
    EXPECT_EQ(app::MainWindowPlace(5000, 5000, 255, 92, {}), QRect(5000, 5000, 255, 92));
}

class StoredWindowPlaceTest : public WindowTest {
protected:
    // SetUp writes this text to Config.Ini before it makes the windows.
    std::string settings() const override { return stored; }
    static inline std::string stored;
};

TEST_F(StoredWindowPlaceTest, AWindowThatCouldNotBeSeenOrUsedStartsAtTheDesignPlace) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The last case is twice the design size, 510 x 184, at a place the first case accepts, so the
    // size alone refuses it.
    const struct {
        std::string form;
        QRect place;
    } cases[] = {
        {"Top=40\r\nLeft=30\r\nWidth=255\r\nHeight=92", QRect(30, 40, 255, 92)},
        {"Top=40\r\nLeft=" + std::to_string(screen.right() + 100) + "\r\nWidth=255\r\nHeight=92",
         kDesign},
        {"Top=40\r\nLeft=30\r\nWidth=510\r\nHeight=184", kDesign},
    };
    for (const auto& c : cases) {
        stored = "[Form]\r\n" + c.form + "\r\n[Setting]\r\nPlayMode=2\r\n";
        // The list was made with a pointer to the main window, so it goes first.
        list.reset();
        main.reset();
        SetUp();
        EXPECT_EQ(main->geometry(), c.place) << c.form;
    }
}

} // namespace
} // namespace cadenzo::apptest
