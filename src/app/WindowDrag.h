#pragma once
// Moving the borderless main window by its background: it follows the
// pointer from where it was grabbed, sticks to each edge of the work area
// while the pointer stays within 10 pixels of the grab point, and pulls the
// playlist window under itself when that window is near the spot centred
// below it; a docked playlist window then moves with it. Plain geometry, no
// widget, so every rule is a table test.

#include <QPoint>
#include <QRect>

namespace cadenzo::app {

inline constexpr int kEdgeSnap = 10;
inline constexpr int kDockReach = 20;

struct MainDragState {
    bool Dragging = false;
    bool FollowX = false;
    bool FollowY = false;
    bool ListDocked = false;
    QPoint Grab; // client position of the press
};

struct DragResult {
    QPoint mainTopLeft;
    QPoint listTopLeft; // where the playlist window goes (unchanged when not docked)
};

// A press of the left button on the background at `position`.
void MainDragPress(MainDragState& state, QPoint position);

// A move with the pointer at `pointer` (client coordinates) while the main
// window is at `main` and the playlist window at `list`, in a work area whose
// right and bottom are exclusive (left + width, top + height).
DragResult MainDragMove(MainDragState& state, QPoint pointer, QRect main, QRect list,
                        QRect workArea);

// The release of the button.
void MainDragRelease(MainDragState& state);

// Where the playlist window docked under the main window at `main` goes.
inline QPoint DockedListPlace(QRect main) {
    return {main.left(), main.top() + main.height()};
}

} // namespace cadenzo::app
