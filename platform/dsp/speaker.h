// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker: one square-wave tone that sounds until it is changed. It is
// a voice of the sound output of its own, at the output's rate, heard
// whether or not the sound kit runs. Its changes are laid on the output's
// count of frames by their program time, so that a tone lasts as long on
// the output as it did in the program, however late or however close
// together the program's calls come.
#pragma once

#include <array>
#include <cstdint>

namespace speaker {

struct Change {
    uint64_t frame = 0;
    unsigned hz = 0;  // 0 silences the speaker
};

// The changes that may wait for their frame at once; one more takes the
// place of the last of them.
constexpr int most_ahead = 32;

struct Speaker {
    unsigned hz = 0;     // the tone of the next frame rendered
    double phase = 0.0;  // 0 to 1 through its period
    std::array<Change, most_ahead> ahead{};  // in the order of their frames
    int ahead_count = 0;
    // Added to the frame of a program time to find its frame on the output.
    int64_t moved = 0;
};

// Changes the tone at `program_frame`, the present program time counted in
// the output's frames from its start; `earliest` is the first frame of the
// output that may still change. A tone that starts in silence, with every
// change ahead coming before `earliest`, starts there: the program's frames are
// moved to meet the output at that point. Each later change keeps its
// distance in program time from the one before, unless that would put it
// before `earliest` (the program came late to it): then the program's
// frames are moved on to meet the output there.
void change(Speaker& s, uint64_t program_frame, unsigned hz, uint64_t earliest);

// True when no tone sounds in the output's frames from `from` up to `until`.
bool silent(const Speaker& s, uint64_t from, uint64_t until);

// Adds the output's `count` frames from `from` on, at `rate`, to `acc`,
// each change from its own frame.
void render(Speaker& s, float* acc, uint64_t from, int count, int rate);

}  // namespace speaker
