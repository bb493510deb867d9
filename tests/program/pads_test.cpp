// SPDX-License-Identifier: GPL-2.0-or-later
// Pad codes as worm keys in the real program, headless: their names above
// the worm slots, and worms steered by them.
#include <gtest/gtest.h>

#include <string>

#include "platform/devices/pad_codes.h"
#include "support/kivo_run.h"
#include "support/screen_text.h"

namespace {

using kivo_test::Picture;
using kivo_test::Script;

constexpr int pad1_lb = pads::codes[0][pads::shoulder_left];
constexpr int pad1_rb = pads::codes[0][pads::shoulder_right];
constexpr int pad2_left = pads::codes[1][pads::dpad_left];
constexpr int pad2_right = pads::codes[1][pads::dpad_right];

// Worm 0 on pad 1's shoulder buttons, worm 1 on pad 2's d-pad, "Go worms!";
// in the first round `steer` is held for a while.
kivo_test::Run pad_match(int steer)
{
    Script s;
    s.tap(57).tap(28).tap(pad1_lb).tap(pad1_rb).tap(205).tap(57).tap(28).tap(pad2_left).tap(pad2_right);
    s.shot("keys").tap(208).tap(28);
    s.wait(2500).press(steer).release(steer, 700);
    for (int i = 0; i < 4; ++i) s.shot("s" + std::to_string(i), 1000);
    return kivo_test::run_kivo(s.text());
}

bool same_match(const kivo_test::Run& a, const kivo_test::Run& b)
{
    for (int i = 0; i < 4; ++i) {
        Picture pa, pb;
        const std::string name = "s" + std::to_string(i);
        if (!a.shot(name, pa) || !b.shot(name, pb) || pa.pixels != pb.pixels) return false;
    }
    return true;
}

TEST(PadProgram, PadCodesAreWormKeysWithTheirNames)
{
    const auto steered = pad_match(pad1_lb);
    Picture keys;
    ASSERT_TRUE(steered.shot("keys", keys)) << steered.err;
    EXPECT_TRUE(kivo_test::shows_text(keys, "1 LB", 92 - 32, 138));
    EXPECT_TRUE(kivo_test::shows_text(keys, "1 RB", 92 - 32, 158));
    EXPECT_TRUE(kivo_test::shows_text(keys, "2 D<", 181 - 32, 138));
    EXPECT_TRUE(kivo_test::shows_text(keys, "2 D>", 181 - 32, 158));

    const auto straight = pad_match(pads::codes[2][pads::shoulder_left]);
    EXPECT_TRUE(same_match(straight, pad_match(pads::codes[3][pads::shoulder_left]))) << "no worm has pad 3's or pad 4's keys";
    EXPECT_FALSE(same_match(straight, steered)) << "worm 0 turns with pad 1's LB";
    EXPECT_FALSE(same_match(straight, pad_match(pad2_right))) << "worm 1 turns with pad 2's d-pad";
    EXPECT_EQ(steered.status, 0) << steered.err;
}

}  // namespace
