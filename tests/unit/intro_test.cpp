// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the title animation's playback.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "frontend/intro.h"
#include "platform/machine/clock.h"
#include "platform/files/files.h"
#include "platform/dos/fli.h"
#include "platform/session/script.h"
#include "support/fresh_game.h"
#include "support/headless_host.h"
#include "support/kivo_run.h"
#include "tools/mkdata/fli_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Three frames of one colour each, 100 ms apart.
Bytes three_colours()
{
    std::vector<art::Canvas> frames;
    for (uint8_t colour : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) frames.emplace_back(art::fli_width, art::fli_height, colour);
    // The 7 is the delay between frames in the format's ticks of 1/70 second: 7/70 s is the 100 ms
    // the durations below count on.
    return art::encode_fli(frames, 7);
}

class Title : public kivo_test::FreshGame {
protected:
    // A data directory of its own, holding `animation` as data.004 unless it is empty.
    static void use_data(const Bytes& animation)
    {
        // A new directory for each call, so that the case without an animation can't find the file
        // an earlier case wrote.
        const std::string dir = kivo_test::make_temp_dir();
        if (!animation.empty())
            std::ofstream(dir + "/data.004", std::ios::binary)
                .write(reinterpret_cast<const char*>(animation.data()), std::streamsize(animation.size()));
        files::choose_data_dir(dir, "");
    }
};

TEST_F(Title, PlaysHoldsTheLastFrameAndGivesTheModeBack)
{
    Bytes damaged = three_colours();
    // A FLI file opens with a 128-byte header; the first frame follows with a four-byte size and
    // then its magic, so offset 132 is the magic's low byte. The file header stays intact, which
    // is why the error differs from that of the file that is no animation.
    damaged[128 + 4] = 0;  // the first frame's magic
    const Bytes not_fli = {'h', 'e', 'l', 'l', 'o'};
    const struct Case {
        const char* what;
        Bytes animation;
        int err;
        const char* out;
        // On the program clock: three frames 100 ms apart take 200000, and the last one is then
        // held for 2000000. A failure must take no time at all.
        int64_t lasts_us;
    } cases[] = {
        {"a good animation", three_colours(), 0, "", 200000 + 2000000},
        {"no data.004", {}, -3, "Can't find file\n", 0},
        {"not an animation", not_fli, -5, "Not correct type of file\n", 0},
        {"a damaged animation", damaged, -6, "File internally damaged\n", 0},
    };
    for (const Case& c : cases) {
        use_data(c.animation);
        dos_set_vmode(0x03);
        const int64_t start = machine::now_us();
        // 1.2 s falls after the 0.2 s of playback and before the end at 2.2 s, so the shot shows
        // the held frame.
        if (c.err == 0) script::add_shot(start + 1200000, "title-hold");

        ::testing::internal::CaptureStdout();
        title();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        EXPECT_EQ(machine::now_us() - start, c.lasts_us) << c.what;
        EXPECT_EQ(dos_get_vmode(), 0x03) << c.what << ": the mode it found is back";
        // Played directly, the file gives -1 on success and 0 on failure. This comes after the
        // clock check, so that its own playing time is not counted.
        EXPECT_EQ(play_fli("data.004"), c.err >= 0 ? -1 : 0) << c.what;
    }

    kivo_test::Picture shot;
    ASSERT_TRUE(kivo_test::read_png(kivo_test::headless_shots_dir() + "/title-hold.png", shot));
    EXPECT_EQ(shot.width, 320);
    EXPECT_EQ(shot.at(160, 100), 3) << "the last frame stays on the screen";
}

}  // namespace
