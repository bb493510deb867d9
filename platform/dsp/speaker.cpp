// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker's square-wave tone and its changes on the output's frames.
#include "platform/dsp/speaker.h"

#include <algorithm>

#include "platform/dsp/blep.h"

namespace speaker {
namespace {

// Loud enough to be heard beside the samples, well below full scale.
constexpr float level = 0.25f;

// The tone once every change ahead has come.
unsigned last_hz(const Speaker& s)
{
    return s.ahead_count > 0 ? s.ahead[s.ahead_count - 1].hz : s.hz;
}

// How many of the changes ahead come at or before `frame`.
int come_by(const Speaker& s, uint64_t frame)
{
    int n = 0;
    while (n < s.ahead_count && s.ahead[n].frame <= frame) ++n;
    return n;
}

// The output's frame for a change at `program_frame`.
uint64_t place(Speaker& s, uint64_t program_frame, uint64_t earliest)
{
    const auto at = static_cast<int64_t>(program_frame);
    const auto first = static_cast<int64_t>(earliest);
    const bool from_silence =
        last_hz(s) == 0 && (s.ahead_count == 0 || s.ahead[s.ahead_count - 1].frame < earliest);
    if (from_silence || at + s.moved < first) s.moved = first - at;
    return static_cast<uint64_t>(at + s.moved);
}

void square(Speaker& s, float* acc, int frames, int rate)
{
    const unsigned hz = s.hz;
    if (hz == 0 || rate <= 0 || hz >= static_cast<unsigned>(rate) / 2) return;
    const double dt = static_cast<double>(hz) / rate;
    for (int i = 0; i < frames; ++i) {
        double half = s.phase + 0.5;
        if (half >= 1.0) half -= 1.0;
        const double v = (s.phase < 0.5 ? 1.0 : -1.0) + poly_blep(s.phase, dt) - poly_blep(half, dt);
        acc[i] += static_cast<float>(v) * level;
        s.phase += dt;
        if (s.phase >= 1.0) s.phase -= 1.0;
    }
}

}  // namespace

void change(Speaker& s, uint64_t program_frame, unsigned hz, uint64_t earliest)
{
    if (hz == last_hz(s)) return;
    const uint64_t frame = place(s, program_frame, earliest);
    if (s.ahead_count == 0 || (s.ahead[s.ahead_count - 1].frame < frame && s.ahead_count < most_ahead)) {
        s.ahead[s.ahead_count++] = {frame, hz};
        return;
    }
    // Of two changes at one frame the later one stands; so does the newest
    // when no more may wait.
    s.ahead[s.ahead_count - 1].hz = hz;
    const unsigned before = s.ahead_count > 1 ? s.ahead[s.ahead_count - 2].hz : s.hz;
    if (hz == before) --s.ahead_count;
}

bool silent(const Speaker& s, uint64_t from, uint64_t until)
{
    const int come = come_by(s, from);
    const unsigned hz = come > 0 ? s.ahead[come - 1].hz : s.hz;
    return hz == 0 && (come == s.ahead_count || s.ahead[come].frame >= until);
}

void render(Speaker& s, float* acc, uint64_t from, int count, int rate)
{
    for (int done = 0; done < count;) {
        const uint64_t at = from + static_cast<uint64_t>(done);
        if (const int come = come_by(s, at); come > 0) {
            s.hz = s.ahead[come - 1].hz;
            std::copy(s.ahead.begin() + come, s.ahead.begin() + s.ahead_count, s.ahead.begin());
            s.ahead_count -= come;
        }
        auto n = static_cast<uint64_t>(count - done);
        if (s.ahead_count > 0) n = std::min(n, s.ahead[0].frame - at);
        square(s, acc + done, static_cast<int>(n), rate);
        done += static_cast<int>(n);
    }
}

}  // namespace speaker
