/*
 * Computes the title's next left edge, one tick at a time.
 */
#include "app/TitleScroll.h"

namespace cadenzo::app {

int NextTitleLeft(int left, int titleWidth) {
    const int next = left - kTitleScrollStep;
    // At width 60, left -56 gives -58 and left -58 gives 110.
    return next <= -titleWidth ? kTitleRestartX : next;
}

} // namespace cadenzo::app
