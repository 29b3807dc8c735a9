// The volume rules of "+", "-", the wheel and a click on the volume bar.

#include "app/Volume.h"

#include <gtest/gtest.h>

namespace cadenzo::apptest {
namespace {

using app::Volumes;

TEST(Volume, ButtonsStepByTenAndStopAtTheEnds) {
    const struct {
        const char* name;
        bool up;
        Volumes before;
        Volumes after;
    } cases[] = {
        {"95 up", true, {95, 95}, {100, 100}},
        {"85 up", true, {85, 85}, {95, 95}},
        {"muted up: player 10, bar 60", true, {0, 50}, {10, 60}},
        {"bar at 100 stays", true, {50, 100}, {60, 100}},
        {"5 down", false, {5, 5}, {0, 0}},
        {"40 down", false, {40, 40}, {30, 30}},
        {"bar at 0 stays", false, {40, 0}, {30, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.up ? app::VolumeUp(c.before) : app::VolumeDown(c.before), c.after) << c.name;
    }
}

TEST(Volume, WheelStepsTheBarByTwoAndTheBarLeads) {
    EXPECT_EQ(app::VolumeWheel({0, 50}, 120), (Volumes{52, 52})); // muted, away
    EXPECT_EQ(app::VolumeWheel({0, 50}, -120), std::nullopt);     // muted, toward
    EXPECT_EQ(app::VolumeWheel({100, 100}, 120), std::nullopt);   // at the top
    EXPECT_EQ(app::VolumeWheel({60, 60}, 1), (Volumes{62, 62}));  // any size of delta
    EXPECT_EQ(app::VolumeWheel({60, 60}, 0), (Volumes{58, 58}));  // zero counts as toward
    EXPECT_EQ(app::VolumeWheel({99, 99}, 120), (Volumes{100, 100}));
}

TEST(Volume, BarClickAndHint) {
    EXPECT_EQ(app::VolumeAtClick(24), 48);
    EXPECT_EQ(app::VolumeAtClick(0), 0);
    EXPECT_EQ(app::VolumeAtClick(48), 97);
    EXPECT_EQ(app::VolumeAtClick(60), 100);
    EXPECT_EQ(app::VolumeHint(60), "音量: 60%");
}

} // namespace
} // namespace cadenzo::apptest
