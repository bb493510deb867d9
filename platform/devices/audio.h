// SPDX-License-Identifier: GPL-2.0-or-later
// The sound output: the default audio device fed on SDL's audio thread, or
// rendered in step with the program clock when there is no device (a
// headless run, a machine without sound). It carries the PC speaker at the
// output's own rate whenever it is open, each of its tones as long as the
// program sounded it, and, while the sound kit runs, the
// kit's voices, whose samples the kit has brought to the output's rate by
// way of its mix rate; the sum goes through a limiter. And the copy of what
// is heard that --audio-out writes.
#pragma once

#include <cstdint>
#include <string>

namespace audio {

// The kit's voices are mixed this much below their own level (0.5 dB), so
// that the limiter has to act only where several loud ones meet.
constexpr float headroom = 0.944f;

// Opens the output: the default audio device at its own rate, except in a
// headless run (`headless`) or when no device opens, where the output is
// rendered on the program clock at 44100 Hz. The host opens it at the start;
// the kit's start opens it, headless, when nothing did.
void open_output(bool headless);
int output_rate();

// Changes the PC speaker's tone (0 silences it) at the present program time.
// Without a device the change is heard from the output's frame of that time
// on. With one it waits for the frame that follows the speaker's previous
// change by as much program time as passed between them; a tone that starts
// in silence, or a change the program came late to, sounds as soon as the
// device can take it.
void tone(unsigned hz);

// Starts the sound kit with the mix rate `rate`. A sounding kit needs the
// audio device, except in a headless run; false when there is none.
bool start(bool sounding, int rate);
void stop();
bool running();
int rate();  // the kit's mix rate

void setup_voices(int count, int amplification);
// Plays on a voice made by setup_voices; nothing on the silent output.
void play(int voice, const float* data, uint32_t length);
// Quiets the voices that play `data`, so that it may be released.
void forget(const float* data);

// Writes what is heard from now on into a 16-bit WAV at `path` (see
// wavout); false, after saying why, when it cannot be written.
bool start_capture(const std::string& path);
// Brings the copy up to now and puts the completed file in place.
void finish_capture();

// Brings the output up to the program time `now_us`; the host calls this
// whenever it waits.
void serve(int64_t now_us);

// For the latency benchmark: the device's buffer, and the count of frames
// its callback has mixed.
int device_buffer_frames();
uint64_t frames_mixed();

}  // namespace audio
