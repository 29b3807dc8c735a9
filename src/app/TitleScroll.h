#pragma once
// The title label's crawl across its panel below the buttons: each state
// tick moves it a little to the left, and once it has left the panel
// completely it comes back in from the right. Plain arithmetic on pixels,
// tested as a table without a window.

namespace cadenzo::app {

// Where the label starts before any tick moved it.
inline constexpr int kTitleStartX = 58;
inline constexpr int kTitleTop = 7;
// Pixels the label moves left on each state tick.
inline constexpr int kTitleScrollStep = 2;
// Where the label comes back in once it has left on the left.
inline constexpr int kTitleRestartX = 110;

// The label's left edge after one tick, from `left` for a label
// `titleWidth` pixels wide: kTitleScrollStep further left, or
// kTitleRestartX once no pixel of it would be left in the panel.
int NextTitleLeft(int left, int titleWidth);

} // namespace cadenzo::app
