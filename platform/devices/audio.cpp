// SPDX-License-Identifier: GPL-2.0-or-later
// The sound output: the audio device or the program clock's own rendering.
#include "platform/devices/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/dsp/limiter.h"
#include "platform/dsp/mixer.h"
#include "platform/dsp/speaker.h"
#include "platform/files/wavout.h"

namespace audio {
namespace {

// How much the device may mix between two host waits before the copy for the
// capture drops frames.
constexpr int tee_seconds = 2;
// The rate of the output without a device.
constexpr int clock_rate = 44100;
// The device's rate when SDL cannot tell it.
constexpr int usual_device_rate = 48000;
// After the last sound, what the limiter holds has played out within this
// many frames; from then on the output rests.
constexpr int tail_frames = 4096;
constexpr int chunk = 512;

// The output.
bool output_open = false;
bool headless = false;  // no device is wanted: the output follows the program clock
int out_rate = clock_rate;
SDL_AudioDeviceID device = 0;
int buffer_frames = 0;
std::atomic<uint64_t> mixed{0};
// What the device callback mixed, on its way to the capture file.
std::vector<int16_t> tee, tee_spare;
limiter::Limiter limit;
int quiet_frames = tail_frames;
// When the output opened, and without a device the frames rendered since.
int64_t started_us = 0;
uint64_t rendered = 0;
speaker::Speaker pc_speaker;

// The sound kit.
mixer::Mix mix;
bool kit_running = false;
bool sounding = false;
int voice_count = 0;

wavout::File capture;
int64_t capture_start_us = 0;

uint64_t frames_between(int64_t from_us, int64_t to_us, int frame_rate)
{
    return to_us > from_us ? static_cast<uint64_t>((to_us - from_us) * frame_rate / 1000000) : 0;
}

// At most 8 ms of frames, so that a sample started now is heard within 30 ms:
// it waits for the next callback, then behind the buffer that plays.
int buffer_frames_for(int frame_rate)
{
    int frames = 16;
    while (frames * 2 <= frame_rate / 125) frames *= 2;
    return frames;
}

void lock()
{
    if (device) SDL_LockAudioDevice(device);
}

void unlock()
{
    if (device) SDL_UnlockAudioDevice(device);
}

bool kit_heard()
{
    return kit_running && sounding;
}

// Nothing sounds in the output's frames from `from` up to `until`.
bool quiet(uint64_t from, uint64_t until)
{
    return (!kit_heard() || mixer::idle(mix)) && speaker::silent(pc_speaker, from, until);
}

bool resting()
{
    return quiet_frames >= tail_frames;
}

// From rest the limiter starts afresh, so that a sound is heard the same
// however long the silence before it was.
void note_sound(bool sound, int frames)
{
    if (!sound) {
        quiet_frames = std::min(tail_frames, quiet_frames + frames);
        return;
    }
    if (resting()) limiter::reset(limit);
    quiet_frames = 0;
}

int16_t to_pcm16(float v)
{
    return static_cast<int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

// The output's next frames, from frame `first` on.
void render(int16_t* out, int frames, uint64_t first)
{
    float acc[chunk];
    for (int done = 0; done < frames; done += chunk) {
        const int n = std::min(chunk, frames - done);
        const uint64_t at = first + static_cast<uint64_t>(done);
        const bool sound = !quiet(at, at + static_cast<uint64_t>(n));
        if (!sound && resting()) {
            std::fill_n(out + done, n, int16_t{0});
            continue;
        }
        note_sound(sound, n);
        std::fill_n(acc, n, 0.0f);
        if (kit_heard()) mixer::render(mix, acc, n);
        speaker::render(pc_speaker, acc, at, n, out_rate);
        limiter::run(limit, acc, n);
        for (int i = 0; i < n; ++i) out[done + i] = to_pcm16(acc[i]);
    }
}

void SDLCALL on_audio(void*, Uint8* stream, int len)
{
    auto* out = reinterpret_cast<int16_t*>(stream);
    const int frames = len / static_cast<int>(sizeof(int16_t));
    render(out, frames, mixed);
    mixed += static_cast<uint64_t>(frames);
    if (tee.size() + static_cast<size_t>(frames) <= tee.capacity()) tee.insert(tee.end(), out, out + frames);
}

void arm_tee()
{
    if (!device || !wavout::is_open(capture)) return;
    const size_t frames = static_cast<size_t>(out_rate) * tee_seconds;
    lock();
    tee.reserve(frames);
    unlock();
    tee_spare.reserve(frames);
}

void drain_tee()
{
    if (!wavout::is_open(capture)) return;
    lock();
    tee.swap(tee_spare);
    unlock();
    wavout::append(capture, tee_spare.data(), static_cast<uint32_t>(tee_spare.size()));
    tee_spare.clear();
}

int device_rate()
{
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(nullptr, &spec, 0) == 0 && spec.freq > 0) return spec.freq;
    return usual_device_rate;
}

bool open_device()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = device_rate();
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(buffer_frames_for(want.freq));
    want.callback = on_audio;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    out_rate = have.freq;
    buffer_frames = have.samples;
    return true;
}

void render_clock(int64_t now_us)
{
    const uint64_t due = frames_between(started_us, now_us, out_rate);
    int16_t frames[1024];
    while (rendered < due) {
        if (quiet(rendered, due) && resting()) {
            wavout::append_silence(capture, static_cast<uint32_t>(std::min<uint64_t>(due - rendered, UINT32_MAX)));
            rendered = due;
            return;
        }
        const int n = static_cast<int>(std::min<uint64_t>(due - rendered, std::size(frames)));
        render(frames, n, rendered);
        wavout::append(capture, frames, static_cast<uint32_t>(n));
        rendered += static_cast<uint64_t>(n);
    }
}

// The first frame of the output that a tone may still change. With a device
// it lies a buffer after the first frame its callback mixes next: a tone
// that starts there waits that little, so that the changes after it, made
// on time, find their own frames still to come and keep their distances.
uint64_t earliest_tone_frame()
{
    return device ? mixed + static_cast<uint64_t>(buffer_frames) : rendered;
}

// Without a device the frames before now are rendered before anything
// changes what is heard.
void catch_up()
{
    if (output_open && !device) render_clock(machine::now_us());
}

// Silence into the capture for the time before the output opened.
void pad_capture(int64_t now_us)
{
    if (!wavout::is_open(capture) || capture.rate == 0) return;
    const uint64_t due = frames_between(capture_start_us, now_us, capture.rate);
    if (due > capture.frames)
        wavout::append_silence(capture, static_cast<uint32_t>(std::min<uint64_t>(due - capture.frames, UINT32_MAX)));
}

}  // namespace

void open_output(bool without_device)
{
    if (output_open) return;
    headless = without_device;
    const int64_t now = machine::now_us();
    if (headless || !open_device()) out_rate = clock_rate;
    limiter::setup(limit, out_rate);
    if (wavout::is_open(capture)) {
        capture.rate = out_rate;
        pad_capture(now);
    }
    started_us = now;
    rendered = 0;
    output_open = true;
    arm_tee();
    if (device) SDL_PauseAudioDevice(device, 0);
}

int output_rate()
{
    return out_rate;
}

void tone(unsigned hz)
{
    lock();
    speaker::change(pc_speaker, frames_between(started_us, machine::now_us(), out_rate), hz, earliest_tone_frame());
    unlock();
}

bool start(bool sounding_kit, int frame_rate)
{
    open_output(true);
    if (sounding_kit && !headless && !device) return false;
    catch_up();
    lock();
    mix = mixer::Mix{};
    mix.rate = frame_rate;
    sounding = sounding_kit;
    voice_count = 0;
    kit_running = true;
    unlock();
    return true;
}

void stop()
{
    if (!kit_running) return;
    catch_up();
    lock();
    kit_running = false;
    mix = mixer::Mix{};
    limiter::reset(limit);  // nothing of the kit is heard after it stops
    unlock();
}

bool running()
{
    return kit_running;
}

int rate()
{
    return mix.rate;
}

void setup_voices(int count, int amplification)
{
    if (!kit_running) return;
    lock();
    voice_count = std::clamp(count, 0, mixer::max_voices);
    mix.gain = static_cast<float>(std::clamp(amplification, 0, 255)) / 255.0f * headroom;
    unlock();
}

void play(int voice, const float* data, uint32_t length)
{
    if (!kit_running || !sounding || voice < 0 || voice >= voice_count) return;
    lock();
    mixer::start(mix, voice, data, length);
    unlock();
}

void forget(const float* data)
{
    if (!kit_running) return;
    lock();
    mixer::forget(mix, data);
    unlock();
}

bool start_capture(const std::string& path)
{
    if (!wavout::open(capture, path)) return false;
    capture_start_us = machine::now_us();
    if (output_open) {
        capture.rate = out_rate;
        arm_tee();
    }
    return true;
}

void finish_capture()
{
    if (!wavout::is_open(capture)) return;
    serve(machine::now_us());
    if (capture.rate == 0) capture.rate = out_rate;
    if (!output_open) pad_capture(machine::now_us());
    wavout::finish(capture);
}

void serve(int64_t now_us)
{
    if (!output_open)
        pad_capture(now_us);
    else if (device)
        drain_tee();
    else
        render_clock(now_us);
}

int device_buffer_frames()
{
    return buffer_frames;
}

uint64_t frames_mixed()
{
    return mixed;
}

}  // namespace audio
