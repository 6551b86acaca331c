/*
 * Replays scripted press and release times into a KeyRepeat and checks which presses it counts as
 * new. The table test turns the answers into a string with one letter per press, while the second
 * test checks that reset() makes the next press count although no release came.
 */
#include "platform/x11/KeyRepeat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

struct Step {
    char kind;  // 'p' press, 'r' release
    uint32_t time;
};

TEST(KeyRepeat, OnlyTheFirstPressOfAHoldCounts) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string counted;  // one letter per press: y counted, n ignored
    };
    // Equal times decide the fourth row: release and press both at 670 are a repeat. In the fifth,
    // 900 then 901 is enough for a new press.
    const std::vector<Case> cases = {
        {"single press", {{'p', 10}, {'r', 90}}, "y"},
        {"two presses", {{'p', 10}, {'r', 90}, {'p', 300}, {'r', 380}}, "yy"},
        {"detectable repeat: presses only", {{'p', 10}, {'p', 670}, {'p', 700}, {'r', 720}}, "ynn"},
        {"release and press at one time are a repeat",
         {{'p', 10}, {'r', 670}, {'p', 670}, {'r', 700}, {'p', 700}, {'r', 800}},
         "ynn"},
        {"a fresh press after the last release",
         {{'p', 10}, {'r', 670}, {'p', 670}, {'r', 900}, {'p', 901}},
         "yny"},
        {"release without a press is ignored", {{'r', 5}, {'p', 5}}, "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own object, or a key left held by one would change the next.
        KeyRepeat repeat;
        std::string counted;
        for (const Step& s : c.steps) {
            if (s.kind == 'p')
                counted += repeat.press(s.time) ? 'y' : 'n';
            else
                repeat.release(s.time);
        }
        EXPECT_EQ(counted, c.counted);
    }
}

TEST(KeyRepeat, ResetForgetsAHeldKey) {
    KeyRepeat repeat;
    EXPECT_TRUE(repeat.press(10));
    repeat.reset();  // the grab was re-taken while the key was down
    EXPECT_TRUE(repeat.press(20));
}

}  // namespace
}  // namespace korvane
