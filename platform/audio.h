// The sound kit's output: the mixer fed to the audio device on SDL's audio
// thread, or rendered in step with the program clock when there is no
// device (a headless run, the silent output); and the copy of what is heard
// that --audio-out writes.
#pragma once

#include <cstdint>
#include <string>

namespace audio {

// Starts the output at `rate` Hz. A sounding output opens the default audio
// device, except in a headless run; false when the device does not open.
bool start(bool sounding, int rate);
void stop();
bool running();
int rate();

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
