// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the title animation, on the real program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/dac.h"
#include "support/kivo_run.h"
#include "tools/mkdata/intro.h"

namespace {

using kivo_test::Picture;

// What a shot holds for a frame of the animation: its pixels and its
// palette as the 0-63 colour registers show it.
void expect_shows(const Picture& shot, const art::Canvas& frame, const std::string& what)
{
    ASSERT_EQ(shot.width, frame.width()) << what;
    ASSERT_EQ(shot.height, frame.height()) << what;
    EXPECT_TRUE(shot.pixels == frame.pixels()) << what;
    // Wrong channels are counted over all 256 colours, so a bad palette gives one failure instead
    // of up to 768.
    int wrong_colours = 0;
    for (int i = 0; i < 256; ++i) {
        const art::Colour c = frame.palette[i];
        for (int k = 0; k < 3; ++k) {
            // The shot's colours have been through the 0-63 registers, so the frame's colour is
            // narrowed and widened the same way first; compared directly, it could differ by the
            // bits lost.
            const uint8_t level = dac::narrow(k == 0 ? c.r : k == 1 ? c.g : c.b);
            wrong_colours += shot.palette[i][k] != dac::widen(level);
        }
    }
    EXPECT_EQ(wrong_colours, 0) << what;
}

// A frame lasts intro_speed ticks of 1/70 s. With a speed of 7, say, frame 10 would begin at 10 *
// 1000 * 7 / 70 = 1000 ms. Frames count from 0, and a fraction gives a moment within one.
int64_t frame_time_ms(double frame)
{
    return std::lround(frame * 1000.0 * art::intro_speed / 70);
}

TEST(Title, PlaysAtItsSpeedAndHoldsTheLastFrameForTwoSeconds)
{
    const std::vector<art::Canvas> frames = art::intro_frames();
    const int middle = static_cast<int>(frames.size()) / 2;
    const int64_t last_shown = frame_time_ms(static_cast<double>(frames.size() - 1));
    // Half a frame in leaves the same margin on both sides, so a small delay still shows this
    // frame. The two hold shots lie 100 ms inside either end of the two seconds after the last
    // frame appears.
    const std::string script = std::to_string(frame_time_ms(middle + 0.5)) + " shot middle\n" +
                               std::to_string(frame_time_ms(10)) + " press 1\n" +  // keys do nothing here
                               std::to_string(frame_time_ms(12)) + " release 1\n" +
                               std::to_string(last_shown + 100) + " shot hold_start\n" +
                               std::to_string(last_shown + 1900) + " shot hold_end\n";
    const auto run = kivo_test::run_kivo(script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Can't"), std::string::npos) << run.out;

    Picture shot;
    ASSERT_TRUE(run.shot("middle", shot));
    expect_shows(shot, frames[middle], "halfway through frame " + std::to_string(middle));
    ASSERT_TRUE(run.shot("hold_start", shot));
    expect_shows(shot, frames.back(), "early in the hold");
    ASSERT_TRUE(run.shot("hold_end", shot));
    expect_shows(shot, frames.back(), "late in the hold");
}

TEST(Title, WithoutAGoodAnimationStartUpGoesOn)
{
    const struct Case {
        const char* what;
        const char* replacement;  // null: data.004 removed
        const char* message;
    } cases[] = {
        {"no data.004", nullptr, "Can't find file\n"},
        {"not an animation", "not a flic at all", "Not correct type of file\n"},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, as the case changes data.004.
        const std::string data = kivo_test::copy_of_data();
        std::filesystem::remove(data + "/data.004");
        if (c.replacement) std::ofstream(data + "/data.004") << c.replacement;
        const auto run = kivo_test::run_kivo("60000 close\n", {}, data);
        EXPECT_EQ(run.status, 0) << c.what;
        const size_t cpu = run.out.find("of some sort, that's ok...\n");
        const size_t message = run.out.find(c.message);
        const size_t farewell = run.out.find("Thanks for playing KIVO\n");
        // A missing message has to stop the case here: npos is the largest size_t, so the
        // comparison with cpu below would pass. A missing cpu line needs no such check, as npos is
        // never below message.
        ASSERT_NE(message, std::string::npos) << c.what << ":\n" << run.out;
        EXPECT_LT(cpu, message) << c.what;
        EXPECT_NE(farewell, std::string::npos) << c.what << ":\n" << run.out;
        EXPECT_LT(message, farewell) << c.what;
    }
}

}  // namespace
