/*
 * Turns pointer moves into new top-left corners for the main and playlist windows. A press stores
 * the grab point, moves shift the window by the pointer's distance from it, and the release ends
 * the drag. MainDragState carries this between calls, so a move without a press changes nothing.
 */
#include "app/WindowDrag.h"

#include "platform/SkinControls.h"

#include <cstdlib>

namespace cadenzo::app {
namespace {

// Holds `position` at `edge` while it is within reach; whether the window
// follows the pointer again depends on how far the pointer is from its grab.
void snap(int& position, int edge, int pointerOffset, bool& follow) {
    if (platform::WithinSnap(position, edge, kEdgeSnap)) {
        position = edge;
        // Read by the next move, not this one: at an edge, an offset of 10 keeps the window held,
        // 11 lets the following move shift it.
        follow = std::abs(pointerOffset) > kEdgeSnap;
    }
}

} // namespace

void MainDragPress(MainDragState& state, QPoint position) {
    state.Dragging = state.FollowX = state.FollowY = true;
    state.Grab = position;
}

DragResult MainDragMove(MainDragState& state, QPoint pointer, QRect main, QRect list,
                        QRect workArea) {
    DragResult result{main.topLeft(), list.topLeft()};
    if (!state.Dragging) {
        return result;
    }
    const int dx = pointer.x() - state.Grab.x();
    const int dy = pointer.y() - state.Grab.y();
    int left = main.left();
    int top = main.top();
    if (state.FollowX) {
        left += dx;
    }
    if (state.FollowY) {
        top += dy;
    }
    const int workRight = workArea.left() + workArea.width();
    const int workBottom = workArea.top() + workArea.height();
    snap(top, workArea.top(), dy, state.FollowY);
    snap(left, workArea.left(), dx, state.FollowX);
    snap(left, workRight - main.width(), dx, state.FollowX);
    // ListDocked is still the previous move's answer here. With a work bottom of 1000 and heights
    // 100 and 200, the docked pair stops at 700.
    const int bottomEdge = workBottom - main.height() - (state.ListDocked ? list.height() : 0);
    snap(top, bottomEdge, dy, state.FollowY);

    const int centred = left + (main.width() / 2 - list.width() / 2);
    const int under = top + main.height();
    if (std::abs(list.left() - centred) < kDockReach && std::abs(list.top() - under) < kDockReach) {
        result.listTopLeft.setX(centred);
        state.ListDocked = true;
    }
    // Docking lasts until the release, since no move clears it.
    if (state.ListDocked) {
        result.listTopLeft = QPoint(left, under);
    }
    result.mainTopLeft = QPoint(left, top);
    return result;
}

void MainDragRelease(MainDragState& state) {
    state.Dragging = false;
    state.ListDocked = false;
}

} // namespace cadenzo::app
