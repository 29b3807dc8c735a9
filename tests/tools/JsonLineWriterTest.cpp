// The numbers cadenzo-info writes: the same text as the JSON library's own
// dump of a double, whatever its size.

#include "JsonLineWriter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using cadenzo::tools::JsonLineWriter;

// A new number belongs in the list when it reaches another branch or border of appendNumber.
TEST(JsonLineWriter, DoublesAsTheJsonLibraryDumpsThem) {
    // Several values sit on either side of a layout border: 1e14 is still written out in full
    // while 1e15 takes the exponent form, and 1e-4 becomes 0.0001 while 1e-5 becomes 1e-05.
    const double cases[] = {
        -6.5,
        0.988525,
        1.25,
        -9.2,
        0.47645044326782227,
        51.0,
        -51.0,
        3.0,
        0.1,
        1.0 / 3,
        100.0,
        123456.789,
        1e-4,
        1.5e-4,
        1e-5,
        1.234e-5,
        0.00001,
        1e14,
        1e15,
        1e16,
        123456789012345678.0,
        4.9e-324,
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::min(),
        0.0,
        -0.0,
        2.0 / 256 + 5,
    };
    for (double v : cases) {
        std::string ours;
        JsonLineWriter::appendNumber(ours, v);
        // This text comparison is what checks the sign of -0.0, because the value comparison below
        // treats -0.0 and 0.0 as equal.
        EXPECT_EQ(ours, nlohmann::json(v).dump()) << v;
        EXPECT_EQ(nlohmann::json::parse(ours).get<double>(), v) << "reads back the same";
    }
    // Both values go into one string, which also shows that appendNumber adds to its output and
    // does not replace it.
    std::string special;
    JsonLineWriter::appendNumber(special, std::nan(""));
    JsonLineWriter::appendNumber(special, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(special, "nullnull");
}
