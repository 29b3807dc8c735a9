// Moving the main window: following the pointer, the edge snaps and their
// release at more than 10 pixels, and docking the playlist window.

#include "app/WindowDrag.h"

#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

// Each test plays a drag step by step: the press stores the grab point in the state, and a move
// takes the pointer and both window rectangles and returns new top-left corners. No real window
// exists, so a test with several steps puts the returned corner back into its own rectangle.
// FollowX, FollowY and ListDocked carry the snap and docking decisions from one move to the next,
// until the release.
const QRect kWorkArea(0, 0, 1024, 728);
const QSize kMain(255, 92);
const QSize kList(255, 375);

TEST(WindowDrag, FollowsThePointerFromTheGrabPoint) {
    app::MainDragState state;
    app::MainDragPress(state, {30, 20});
    const auto moved = app::MainDragMove(state, {50, 25}, QRect({300, 300}, kMain),
                                         QRect({700, 100}, kList), kWorkArea);
    EXPECT_EQ(moved.mainTopLeft, QPoint(320, 305));
    EXPECT_EQ(moved.listTopLeft, QPoint(700, 100));
    EXPECT_FALSE(state.ListDocked);
}

TEST(WindowDrag, EachEdgeSnapsWithinTenPixels) {
    // The pulled position is window + pointer - grab. For "left" that is 15 + 94 - 100 = 9, less
    // than 10 from the edge, so 0; for "right" 761 + 3 + 255 = 1019, 5 short of 1024. At exactly
    // 10 nothing snaps. The last case lands at 5 and snaps, but its pull of 15 is too long to stop
    // following.
    const struct {
        const char* name;
        QPoint window;
        QPoint pointer; // grab at (100, 50)
        QPoint expected;
        bool followX;
        bool followY;
    } cases[] = {
        {"left", {15, 300}, {94, 50}, {0, 300}, false, true},
        {"top", {300, 8}, {100, 48}, {300, 0}, true, false},
        {"right", {761, 300}, {103, 50}, {1024 - 255, 300}, false, true},
        {"bottom", {300, 631}, {100, 52}, {300, 728 - 92}, true, false},
        {"ten pixels off stays", {7, 300}, {103, 50}, {10, 300}, true, true},
        {"a long pull snaps and keeps following", {20, 300}, {85, 50}, {0, 300}, true, true},
    };
    for (const auto& c : cases) {
        app::MainDragState state;
        app::MainDragPress(state, {100, 50});
        const auto moved = app::MainDragMove(state, c.pointer, QRect(c.window, kMain),
                                             QRect({0, 0}, kList), kWorkArea);
        EXPECT_EQ(moved.mainTopLeft, c.expected) << c.name;
        EXPECT_EQ(state.FollowX, c.followX) << c.name;
        EXPECT_EQ(state.FollowY, c.followY) << c.name;
    }
}

TEST(WindowDrag, EdgeLetsGoOncePulledMoreThanTenPixels) {
    app::MainDragState state;
    app::MainDragPress(state, {100, 50});
    QRect main({15, 300}, kMain);
    const QRect list({0, 0}, kList);
    // 15 - 6 = 9 snaps to 0. The new corner goes back into main, as the next move starts from the
    // rectangle it is given.
    main.moveTopLeft(app::MainDragMove(state, {94, 50}, main, list, kWorkArea).mainTopLeft);
    ASSERT_EQ(main.left(), 0);
    main.moveTopLeft(app::MainDragMove(state, {90, 50}, main, list, kWorkArea).mainTopLeft);
    EXPECT_EQ(main.left(), 0); // 10 pixels from the grab point: held
    EXPECT_FALSE(state.FollowX);
    main.moveTopLeft(app::MainDragMove(state, {89, 50}, main, list, kWorkArea).mainTopLeft);
    EXPECT_EQ(main.left(), 0);
    EXPECT_TRUE(state.FollowX); // 11 pixels: follows from the next move
    // The same pointer now moves the window to 0 + 89 - 100 = -11, too far past the edge to snap
    // back.
    main.moveTopLeft(app::MainDragMove(state, {89, 50}, main, list, kWorkArea).mainTopLeft);
    EXPECT_EQ(main.left(), -11);
}

TEST(WindowDrag, PlaylistWithinTwentyPixelsDocksAndFollows) {
    app::MainDragState state;
    app::MainDragPress(state, {100, 50});
    // The list 19 pixels off the spot under the main window, at x 300 + 0.
    auto moved = app::MainDragMove(state, {100, 50}, QRect({300, 200}, kMain),
                                   QRect({319, 292 + 19}, kList), kWorkArea);
    EXPECT_TRUE(state.ListDocked);
    EXPECT_EQ(moved.listTopLeft, QPoint(300, 292));
    moved = app::MainDragMove(state, {140, 60}, QRect({300, 200}, kMain), QRect({300, 292}, kList),
                              kWorkArea);
    EXPECT_EQ(moved.mainTopLeft, QPoint(340, 210));
    // The docked list sits at the main window's left and 210 + 92 = 302.
    EXPECT_EQ(moved.listTopLeft, QPoint(340, 302));
    app::MainDragRelease(state);
    EXPECT_FALSE(state.ListDocked);
    EXPECT_FALSE(state.Dragging);

    app::MainDragState far;
    app::MainDragPress(far, {100, 50});
    app::MainDragMove(far, {100, 50}, QRect({300, 200}, kMain), QRect({320, 292}, kList),
                      kWorkArea);
    EXPECT_FALSE(far.ListDocked); // exactly 20 pixels off
}

TEST(WindowDrag, DockedListCountsAtTheBottomEdge) {
    app::MainDragState state;
    state.ListDocked = true;
    app::MainDragPress(state, {100, 50});
    // Set after the press, so that the move starts docked whatever the press does to the flag.
    state.ListDocked = true;
    // Main window and list count as one block: 255 + 5 + 92 + 375 = 727, one short of 728, so it
    // snaps. The main window's own bottom, 352, is nowhere near.
    const auto moved = app::MainDragMove(state, {100, 55}, QRect({300, 255}, kMain),
                                         QRect({300, 347}, kList), kWorkArea);
    EXPECT_EQ(moved.mainTopLeft, QPoint(300, 728 - 92 - 375));
}

} // namespace
} // namespace cadenzo::apptest
