// The title's crawl: two pixels left per tick, back at 110 once gone.

#include "app/TitleScroll.h"

#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

// Each row gives NextTitleLeft a left edge and a width and pins the left edge that a single step
// must return.
TEST(TitleScroll, MovesTwoPixelsLeftAndReentersAtOneHundredTenOnceGone) {
    const struct {
        const char* name;
        int left;
        int width;
        // The restart comes when next + width reaches 0: from -38, -40 + 40 is 0 and gives 110,
        // while -37 still leaves 1 pixel.
        int next;
    } cases[] = {
        {"from the start", 58, 40, 56},
        {"partly out on the left", -10, 40, -12},
        {"last three pixels still in", -37, 40, -39},
        {"last two pixels: gone after the step", -38, 40, 110},
        {"already past the edge", -60, 40, 110},
        {"an empty title restarts at once", 1, 0, 110},
        {"a title wider than the panel keeps crawling", -500, 800, -502},
        {"from the restart place", 110, 40, 108},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::NextTitleLeft(c.left, c.width), c.next) << c.name;
    }
}

} // namespace
} // namespace cadenzo::apptest
