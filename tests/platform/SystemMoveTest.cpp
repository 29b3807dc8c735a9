// Which platforms hand a window's drag to the compositor. Only the choice
// can be shown headless: the move itself needs a compositor and a pointer.

#include "platform/SystemMove.h"

#include <QGuiApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using cadenzo::platform::CompositorPlacesWindows;

TEST(SystemMove, OnlyWaylandPlatformsHandTheMoveToTheCompositor) {
    const std::pair<const char*, bool> cases[] = {
        {"wayland", true}, {"wayland-egl", true}, {"wayland-xcomposite-glx", true},
        {"xcb", false},    {"offscreen", false},  {"minimal", false},
        {"eglfs", false},  {"", false},           {"Xwayland", false},
    };
    for (const auto& [name, handed] : cases) {
        EXPECT_EQ(CompositorPlacesWindows(QString::fromLatin1(name)), handed) << name;
    }
}

TEST(SystemMove, ElsewhereTheProgramKeepsMovingItsWindows) {
    ASSERT_FALSE(CompositorPlacesWindows(QGuiApplication::platformName()));
    QWidget window;
    window.show();
    EXPECT_FALSE(cadenzo::platform::StartSystemMove(window));
}

} // namespace
