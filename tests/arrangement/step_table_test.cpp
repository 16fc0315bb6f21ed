// The step table at the tempos scores are known to use, and at the ends of its range.
#include <gtest/gtest.h>

#include "arrangement/step_table.h"

using namespace trv;

namespace {

TEST(StepTable, TellingValues) {
    struct Case {
        uint8_t tempo;
        int32_t frames;
    };
    const Case cases[] = {{0, 1}, {1, 3}, {2, 6}, {3, 10}, {48, 161}, {64, 215}, {96, 322}, {127, 426}};
    for (const Case& test : cases) {
        EXPECT_EQ(StepFrames(test.tempo), test.frames) << "tempo " << test.tempo;
    }
}

} // namespace
