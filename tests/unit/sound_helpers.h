// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the in-process sound tests: a card record, another data
// directory for a while, and the output heard during a stretch of program time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/devices/audio.h"
#include "platform/dos/dsik.h"
#include "platform/files/files.h"
#include "support/kivo_run.h"
#include "support/wav.h"

namespace kivo_test {

inline DSMCard card(uint8_t id, uint16_t rate)
{
    return DSMCard{id, 0, 0x220, 7, 1, rate};
}

// The kit reads SOUND.CFG and samples from `dir` until this ends.
struct DataDir {
    explicit DataDir(const std::string& dir) { files::choose_data_dir(dir, ""); }
    ~DataDir() { files::choose_data_dir(built_data_dir(), ""); }
};

// What the kit's output sent while `body` ran, as --audio-out records it.
inline Pcm16 heard(const std::function<void()>& body)
{
    const std::string path = make_temp_dir() + "/heard.wav";
    EXPECT_TRUE(audio::start_capture(path));
    body();
    audio::finish_capture();
    Pcm16 pcm;
    EXPECT_TRUE(read_pcm16(path, pcm));
    return pcm;
}

inline bool all_silent(const Pcm16& pcm)
{
    for (int16_t v : pcm.s)
        if (v != 0) return false;
    return true;
}

}  // namespace kivo_test
