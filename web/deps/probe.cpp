// SPDX-License-Identifier: GPL-2.0-or-later
// Shows that the web build's libraries work, in the browser and natively:
// SDL draws a known picture into a 640x480 window surface and plays a tone
// through an audio callback, soxr resamples sine tones (HQ), libpng writes
// the picture into memory and reads it back, XXH3 hashes the picture and the
// PNG, and a plain loop sleeps (Asyncify in the browser). The results go out
// as one JSON line on stdout ("probe: {...}"); in the browser also to
// window.probe and to the page's window.resolveProbe().
//
// Native: probe [FRAME.rgba] also writes the picture's RGBA bytes, which
// the test compares with the canvas of the browser's run.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <png.h>
#include <soxr.h>
#include <xxhash.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int width = 640;
constexpr int height = 480;
constexpr double pi = 3.14159265358979323846;

// What failed first: it becomes the report's "error". (No exceptions: the
// web build has them off, as the game will.)
std::string failure;

bool fail(const std::string& what)
{
    if (failure.empty()) failure = what;
    return false;
}

void sleep_ms(Uint32 ms)
{
#ifdef __EMSCRIPTEN__
    emscripten_sleep(ms);  // unwinds to the browser's event loop and back
#else
    SDL_Delay(ms);
#endif
}

std::string hex64(XXH64_hash_t h)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The picture: eight bars in the corners of the RGB cube (black, blue,
// green, cyan, red, magenta, yellow, white) above a band of ramps that
// takes every channel through all of its 256 values.
void draw(SDL_Surface* s)
{
    for (int i = 0; i < 8; ++i) {
        const SDL_Rect bar{i * 80, 0, 80, 400};
        SDL_FillRect(s, &bar, SDL_MapRGB(s->format, i & 4 ? 255 : 0, i & 2 ? 255 : 0, i & 1 ? 255 : 0));
    }
    for (int x = 0; x < width; ++x) {
        const SDL_Rect column{x, 400, 1, 80};
        SDL_FillRect(s, &column, SDL_MapRGB(s->format, x & 255, (x * 3) & 255, 255 - (x & 255)));
    }
}

// The window surface as RGBA bytes, row after row.
bool read_back(SDL_Surface* s, std::vector<unsigned char>& bytes)
{
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba) return fail(std::string("SDL_ConvertSurfaceFormat: ") + SDL_GetError());
    bytes.resize(size_t{width} * height * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(&bytes[size_t(y) * width * 4], static_cast<unsigned char*>(rgba->pixels) + size_t(y) * rgba->pitch,
                    size_t{width} * 4);
    SDL_FreeSurface(rgba);
    return true;
}

// The picture as an 8-bit RGBA PNG in memory (libpng's simplified writer,
// zlib's deflate at libpng's default level).
bool encode_png(const std::vector<unsigned char>& rgba, std::vector<unsigned char>& file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return fail(std::string("libpng: ") + image.message);
    file.resize(size);
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, rgba.data(), 0, nullptr))
        return fail(std::string("libpng: ") + image.message);
    file.resize(size);
    return true;
}

// Whether the PNG reads back (libpng's simplified reader, zlib's inflate)
// to the picture it was written from.
bool png_reads_back(const std::vector<unsigned char>& file, const std::vector<unsigned char>& rgba)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    return read && image.width == width && image.height == height && pixels == rgba;
}

// One resampling case: a 1 kHz sine of amplitude 0.5, one second long, from
// `from` to `to` Hz with one of soxr's recipes (the game's is HQ; VHQ takes
// the double-precision engine), fed in pieces as the game does.
// Reports the output's length and its largest distance from the ideal sine
// away from the ends (where the abrupt start and end ring).
bool resample_case(int from, int to, bool very_high, std::string& report)
{
    constexpr double tone = 1000, amplitude = 0.5;
    std::vector<float> in(static_cast<size_t>(from));
    for (size_t n = 0; n < in.size(); ++n) in[n] = float(amplitude * std::sin(2 * pi * tone * double(n) / from));
    const size_t length = size_t(std::llround(double(in.size()) * to / from));
    std::vector<float> out(length);

    const soxr_quality_spec_t q = soxr_quality_spec(very_high ? SOXR_VHQ : SOXR_HQ, 0);
    soxr_error_t e = nullptr;
    soxr_t converter = soxr_create(from, to, 1, &e, nullptr, &q, nullptr);
    if (!converter) return fail(std::string("soxr_create: ") + e);
    const std::string engine = soxr_engine(converter);
    constexpr size_t piece = 4096;
    size_t read = 0, written = 0;
    while (!e && written < length) {
        const bool more = read < in.size();
        size_t used = 0, made = 0;
        e = soxr_process(converter, more ? &in[read] : nullptr, more ? std::min(in.size() - read, piece) : 0, &used,
                         &out[written], std::min(length - written, piece), &made);
        read += used;
        written += made;
        if (!more && made == 0) break;
    }
    soxr_delete(converter);
    if (e) return fail(std::string("soxr_process: ") + e);

    double worst = 0;
    for (size_t m = length / 10; m < length - length / 10; ++m)
        worst = std::max(worst, std::fabs(out[m] - amplitude * std::sin(2 * pi * tone * double(m) / to)));
    report += std::string(report.back() == '[' ? "" : ",") + "{\"recipe\":\"" + (very_high ? "VHQ" : "HQ") +
              "\",\"from\":" + std::to_string(from) +
              ",\"to\":" + std::to_string(to) + ",\"engine\":\"" + engine + "\",\"out\":" + std::to_string(written) +
              ",\"max_error\":" + number(worst) + "}";
    return true;
}

// The tone the audio callback plays: 440 Hz at a quarter of full scale.
constexpr double tone_hz = 440;
std::atomic<int> callbacks{0};
std::atomic<long> frames_played{0};
double phase = 0;
int device_rate = 0;

void SDLCALL play_tone(void*, Uint8* stream, int bytes)
{
    auto* out = reinterpret_cast<Sint16*>(stream);
    const int frames = bytes / int(sizeof(Sint16));
    for (int i = 0; i < frames; ++i) {
        out[i] = Sint16(std::lround(8192 * std::sin(phase)));
        phase = std::fmod(phase + 2 * pi * tone_hz / device_rate, 2 * pi);
    }
    frames_played += frames;
    ++callbacks;
}

// In the browser: the frequency and peak of what the last callback put into
// Web Audio's output buffer, so what reaches the browser is checked too.
bool measured_tone(std::string& report)
{
#ifdef __EMSCRIPTEN__
    std::vector<float> heard(16384);
    const int n = EM_ASM_INT({
        var buffer = Module['SDL2'].audio.currentOutputBuffer;
        if (!buffer) return 0;
        var samples = buffer.getChannelData(0);
        var n = Math.min(samples.length, $1);
        HEAPF32.set(samples.subarray(0, n), $0 >> 2);
        return n;
    }, heard.data(), int(heard.size()));
    if (n == 0) return fail("Web Audio has no output buffer");
    // The first and last rising zero crossings, placed between samples.
    double first = -1, last = -1;
    int rises = 0;
    float peak = 0;
    for (int i = 1; i < n; ++i) {
        peak = std::max(peak, std::fabs(heard[size_t(i)]));
        if (heard[size_t(i) - 1] < 0 && heard[size_t(i)] >= 0) {
            const double at = i - 1 + heard[size_t(i) - 1] / double(heard[size_t(i) - 1] - heard[size_t(i)]);
            if (first < 0) first = at;
            last = at;
            ++rises;
        }
    }
    const double hz = rises > 1 ? (rises - 1) / (last - first) * device_rate : 0;
    report += ",\"heard_frames\":" + std::to_string(n) + ",\"heard_hz\":" + number(hz) + ",\"heard_peak\":" + number(peak);
#else
    (void)report;
#endif
    return true;
}

bool run(const char* frame_path, std::string& report)
{
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // a window surface, as the game draws
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_TIMER | SDL_INIT_GAMECONTROLLER) != 0)
        return fail(std::string("SDL_Init: ") + SDL_GetError());
    report += ",\"video_driver\":\"" + std::string(SDL_GetCurrentVideoDriver()) + "\"";
    report += ",\"joysticks\":" + std::to_string(SDL_NumJoysticks());

    SDL_Window* window = SDL_CreateWindow("probe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    if (!window) return fail(std::string("SDL_CreateWindow: ") + SDL_GetError());
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return fail(std::string("SDL_GetWindowSurface: ") + SDL_GetError());
    draw(surface);
    if (SDL_UpdateWindowSurface(window) != 0) return fail(std::string("SDL_UpdateWindowSurface: ") + SDL_GetError());
    std::vector<unsigned char> frame;
    if (!read_back(surface, frame)) return false;
    report += ",\"window\":[" + std::to_string(surface->w) + "," + std::to_string(surface->h) + "]";
    report += ",\"frame_xxh3\":\"" + hex64(XXH3_64bits(frame.data(), frame.size())) + "\"";
    if (frame_path) {
        FILE* f = std::fopen(frame_path, "wb");
        const bool written = f && std::fwrite(frame.data(), 1, frame.size(), f) == frame.size();
        if ((f && std::fclose(f) != 0) || !written) return fail(std::string("cannot write ") + frame_path);
    }

    std::vector<unsigned char> png;
    if (!encode_png(frame, png)) return false;
    report += ",\"png_bytes\":" + std::to_string(png.size());
    report += ",\"png_xxh3\":\"" + hex64(XXH3_64bits(png.data(), png.size())) + "\"";
    report += std::string(",\"png_reads_back\":") + (png_reads_back(png, frame) ? "true" : "false");

    report += ",\"soxr\":[";
    if (!resample_case(44100, 48000, false, report) || !resample_case(48000, 44100, false, report) ||
        !resample_case(22050, 48000, false, report) || !resample_case(44100, 48000, true, report))
        return false;
    report += "]";

    // Sound as the game opens it: 16-bit mono, at the rate the device likes.
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 2048;
    want.callback = play_tone;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device) return fail(std::string("SDL_OpenAudioDevice: ") + SDL_GetError());
    device_rate = have.freq;
    SDL_PauseAudioDevice(device, 0);
    // A plain loop that waits: in the browser every sleep returns to the
    // event loop, which runs the audio callbacks. 20 s only bounds a failure.
    const Uint64 waiting_since = SDL_GetTicks64();
    int naps = 0;
    while (callbacks < 3) {
        if (SDL_GetTicks64() - waiting_since > 20000) return fail("no audio callbacks within 20 s");
        sleep_ms(10);
        ++naps;
    }
    SDL_LockAudioDevice(device);
    report += ",\"audio\":{\"driver\":\"" + std::string(SDL_GetCurrentAudioDriver()) + "\"";
    report += ",\"rate\":" + std::to_string(have.freq) + ",\"channels\":" + std::to_string(have.channels);
    report += ",\"callbacks\":" + std::to_string(callbacks.load()) + ",\"frames\":" + std::to_string(frames_played.load());
    const bool heard = measured_tone(report);
    report += "}";
    SDL_UnlockAudioDevice(device);
    SDL_CloseAudioDevice(device);
    if (!heard) return false;

    // Sleeps in a loop never come back early.
    const Uint64 before = SDL_GetTicks64();
    for (int i = 0; i < 5; ++i) sleep_ms(20);
    report += ",\"sleep\":{\"naps_for_audio\":" + std::to_string(naps) +
              ",\"five_20ms_naps_took_ms\":" + std::to_string(SDL_GetTicks64() - before) + "}";

#ifndef __EMSCRIPTEN__
    // In the browser the window stays: the test reads the canvas after the
    // report, and closing the window would empty it.
    SDL_DestroyWindow(window);
    SDL_Quit();
#endif
    return true;
}

void publish(const std::string& report)
{
    std::printf("probe: %s\n", report.c_str());
    std::fflush(stdout);
#ifdef __EMSCRIPTEN__
    EM_ASM({
        window.probe = JSON.parse(UTF8ToString($0));
        if (window.resolveProbe) window.resolveProbe(window.probe);
    }, report.c_str());
#endif
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string report;
    const bool ok = run(argc > 1 ? argv[1] : nullptr, report);
    report = ok ? "{\"ok\":true" + report + "}" : "{\"ok\":false,\"error\":" + quoted(failure) + "}";
    publish(report);
    return ok ? 0 : 1;
}
