/*
 * Turns the mixer's voices into 16-bit mono frames in one of two ways. With a device open, SDL
 * calls on_audio on its own thread, which also copies the frames to a buffer that serve empties
 * into the capture file; without one, serve renders as many frames as the clock says are due.
 * start resets the mix and the voice count, so setup_voices must follow it before play has any
 * effect. setup_voices, play and forget change the mix under the lock, because the callback may be
 * using it.
 */
#include "audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

#include "host.h"
#include "mixer.h"
#include "wavout.h"

namespace audio {
namespace {

// How much the device may mix between two host waits before the copy for the
// capture drops frames.
constexpr int tee_seconds = 2;
// The file's rate when the kit never started.
constexpr int default_capture_rate = 22050;

mixer::Mix mix;
bool is_running = false;
bool sounding = false;
int voice_count = 0;

SDL_AudioDeviceID device = 0;
int buffer_frames = 0;
// Atomic because the callback adds to it while frames_mixed reads it from another thread; a new
// start does not reset it.
std::atomic<uint64_t> mixed{0};
// What the device callback mixed, on its way to the capture file.
std::vector<int16_t> tee, tee_spare;

// Without a device: frames rendered since the output started.
int64_t started_us = 0;
uint64_t rendered = 0;

wavout::File capture;
int64_t capture_start_us = 0;

// Multiplies before dividing, so only the last part of a frame is lost: 100000 us at 22050 Hz
// gives 2205 frames. A time that runs backwards gives 0.
uint64_t frames_between(int64_t from_us, int64_t to_us, int frame_rate)
{
    return to_us > from_us ? static_cast<uint64_t>((to_us - from_us) * frame_rate / 1000000) : 0;
}

// At most 8 ms of frames, so that a sample started now is heard within 30 ms:
// it waits for the next callback, then behind the buffer that plays.
int buffer_frames_for(int frame_rate)
{
    // Doubles while the next size still fits: at 22050 Hz the limit is 176, so 16 grows to 128,
    // about 5.8 ms.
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

void SDLCALL on_audio(void*, Uint8* stream, int len)
{
    auto* out = reinterpret_cast<int16_t*>(stream);
    const int frames = len / static_cast<int>(sizeof(int16_t));
    mixer::render(mix, out, frames);
    mixed += static_cast<uint64_t>(frames);
    // Inserting only what fits the reserved room keeps the audio thread from allocating memory; a
    // block that does not fit is left out whole.
    if (tee.size() + static_cast<size_t>(frames) <= tee.capacity()) tee.insert(tee.end(), out, out + frames);
}

// Needs both a device and an open capture, so open_device and start_capture each call it, and
// whichever comes second does the work. Both buffers get the same room because drain_tee swaps
// them.
void arm_tee()
{
    if (!device || !wavout::is_open(capture)) return;
    const size_t frames = static_cast<size_t>(mix.rate) * tee_seconds;
    lock();
    tee.reserve(frames);
    unlock();
    tee_spare.reserve(frames);
}

void drain_tee()
{
    if (!wavout::is_open(capture)) return;
    lock();
    // Only the swap happens under the lock, so the callback does not wait for the file to be
    // written.
    tee.swap(tee_spare);
    unlock();
    wavout::append(capture, tee_spare.data(), static_cast<uint32_t>(tee_spare.size()));
    tee_spare.clear();
}

bool open_device()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = mix.rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(buffer_frames_for(mix.rate));
    want.callback = on_audio;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    buffer_frames = have.samples;
    // The device opens paused, so the buffers are ready before the first callback.
    arm_tee();
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void close_device()
{
    SDL_CloseAudioDevice(device);
    device = 0;
    // Once the device is closed no callback runs, so this takes the last frames that were mixed.
    drain_tee();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void render_clock(int64_t now_us)
{
    const uint64_t due = frames_between(started_us, now_us, mix.rate);
    int16_t frames[1024];
    // Catches up in blocks of at most 1024: 2205 frames due are rendered as 1024, 1024 and 157.
    while (rendered < due) {
        if (!sounding || mixer::idle(mix)) {
            wavout::append_silence(capture, static_cast<uint32_t>(std::min<uint64_t>(due - rendered, UINT32_MAX)));
            rendered = due;
            return;
        }
        const int n = static_cast<int>(std::min<uint64_t>(due - rendered, std::size(frames)));
        mixer::render(mix, frames, n);
        wavout::append(capture, frames, static_cast<uint32_t>(n));
        rendered += static_cast<uint64_t>(n);
    }
}

// Silence into the capture for the time the kit does not run.
void pad_capture(int64_t now_us)
{
    // A rate of 0 means that no output has set the file's rate yet, so elapsed time cannot be
    // turned into frames. Otherwise only the shortfall against the frames already written is
    // added.
    if (!wavout::is_open(capture) || capture.rate == 0) return;
    const uint64_t due = frames_between(capture_start_us, now_us, capture.rate);
    if (due > capture.frames)
        wavout::append_silence(capture, static_cast<uint32_t>(std::min<uint64_t>(due - capture.frames, UINT32_MAX)));
}

// The file takes the rate of the first output that starts while it is open.
void match_capture_rate()
{
    if (wavout::is_open(capture) && capture.rate == 0) capture.rate = mix.rate;
}

}  // namespace

bool start(bool sounding_output, int frame_rate)
{
    const int64_t now = host::now_us();
    mix = mixer::Mix{};
    mix.rate = frame_rate;
    sounding = sounding_output;
    voice_count = 0;
    if (sounding && !host::headless() && !open_device()) return false;
    // The rate must be set before the padding, which does nothing while it is 0.
    match_capture_rate();
    pad_capture(now);
    started_us = now;
    rendered = 0;
    is_running = true;
    return true;
}

void stop()
{
    if (!is_running) return;
    if (device)
        close_device();
    else
        render_clock(host::now_us());
    is_running = false;
}

bool running()
{
    return is_running;
}

int rate()
{
    return mix.rate;
}

void setup_voices(int count, int amplification)
{
    if (!is_running) return;
    lock();
    voice_count = std::clamp(count, 0, mixer::max_voices);
    mix.gain = static_cast<float>(std::clamp(amplification, 0, 255)) / 255.0f;
    unlock();
}

void play(int voice, const float* data, uint32_t length)
{
    if (!is_running || !sounding || voice < 0 || voice >= voice_count) return;
    lock();
    mixer::start(mix, voice, data, length);
    unlock();
}

void forget(const float* data)
{
    if (!is_running) return;
    lock();
    mixer::forget(mix, data);
    unlock();
}

bool start_capture(const std::string& path)
{
    if (!wavout::open(capture, path)) return false;
    capture_start_us = host::now_us();
    if (is_running) {
        match_capture_rate();
        arm_tee();
    }
    return true;
}

void finish_capture()
{
    if (!wavout::is_open(capture)) return;
    serve(host::now_us());
    // When no output ever set a rate, this one lets pad_capture fill the file with silence for the
    // whole time it was open.
    if (capture.rate == 0) capture.rate = default_capture_rate;
    pad_capture(host::now_us());
    wavout::finish(capture);
}

void serve(int64_t now_us)
{
    if (!is_running)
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
