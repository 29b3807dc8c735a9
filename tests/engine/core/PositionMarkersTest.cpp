// Which source frame a ring index came from, across resampling and rate
// changes.

#include "core/PositionMarkers.h"

#include <gtest/gtest.h>

using cadenzo::engine::PositionMarkers;

namespace {

using Marker = PositionMarkers::Marker;

// Ring 10..109 from source 0..49 (the ring runs at twice the source's rate),
// then ring 110..209 from source 50..149 (both at one rate), each with its
// module order and row.
void addTwoMarkers(PositionMarkers& markers) {
    markers.add(Marker{10, 100, 0, 50, 0x00010000}, 0);
    markers.add(Marker{110, 100, 50, 100, 0x00020001}, 0);
}

TEST(PositionMarkers, PositionAtRingIndices) {
    struct Row {
        uint64_t ringIndex;
        int64_t position;
    };
    const Row rows[] = {
        {0, 0},     // before the first marker: where it starts
        {10, 0},    // its first frame
        {59, 24},   // 49 * 50 / 100 = 24.5, rounded down
        {60, 25},   // 50 * 50 / 100
        {109, 49},  // 99 * 50 / 100 = 49.5
        {110, 50},  // the second marker's first frame
        {209, 149}, // 50 + 99
        {210, 150}, // past every marker: where the last one ends
        {5000, 150},
    };
    PositionMarkers markers;
    markers.reset(1234, 0);
    EXPECT_EQ(markers.position(50), 1234) << "no markers: the position reset to";
    addTwoMarkers(markers);
    for (const Row& row : rows)
        EXPECT_EQ(markers.position(row.ringIndex), row.position) << "ring index " << row.ringIndex;
}

TEST(PositionMarkers, MusicPositionOfTheLatestMarkerStarted) {
    struct Row {
        uint64_t ringIndex;
        uint32_t musicPosition;
    };
    const Row rows[] = {
        {9, 0x00070003}, // before every marker: the one reset to
        {10, 0x00010000}, {109, 0x00010000}, {110, 0x00020001}, {900, 0x00020001},
    };
    PositionMarkers markers;
    markers.reset(0, 0x00070003);
    addTwoMarkers(markers);
    for (const Row& row : rows)
        EXPECT_EQ(markers.musicPosition(row.ringIndex), row.musicPosition)
            << "ring index " << row.ringIndex;
}

TEST(PositionMarkers, MarkersReadPastAreDropped) {
    PositionMarkers markers;
    addTwoMarkers(markers);
    // The device read up to 150: the first marker (ring 10..109) is done
    // with, so an index before the second one reads as its start.
    markers.add(Marker{210, 100, 150, 100, 0}, 150);
    EXPECT_EQ(markers.position(60), 50);
    EXPECT_EQ(markers.position(160), 100);
    // The last marker always stays, however far the device read.
    markers.add(Marker{310, 10, 250, 10, 0}, 100000);
    EXPECT_EQ(markers.position(315), 255);
    EXPECT_EQ(markers.position(100000), 260);
}

TEST(PositionMarkers, ResetForgetsTheMarkers) {
    PositionMarkers markers;
    addTwoMarkers(markers);
    markers.reset(4410, 0x00030000);
    EXPECT_EQ(markers.position(60), 4410);
    EXPECT_EQ(markers.musicPosition(60), 0x00030000u);
}

} // namespace
