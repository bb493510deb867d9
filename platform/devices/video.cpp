// SPDX-License-Identifier: GPL-2.0-or-later
// The window that shows the emulated display.
#include "platform/devices/video.h"

#include <dlfcn.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <sstream>
#include <vector>

#include "platform/files/dac.h"
#include "platform/devices/game_keys.h"
#include "platform/files/handles.h"
#include "platform/devices/overlay.h"
#include "platform/devices/overlay_band.h"
#include "platform/devices/real_time.h"
#include "platform/devices/sdl_events.h"
#include "platform/devices/scaler.h"
#include "platform/machine/vga.h"

namespace video {
namespace {

struct ToggleKey {
    SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
    Uint16 mods = 0;
};

// The overlay's band as the window shows it, laid over the picture.
struct ShownBand {
    std::string text;
    scaler::Rect area{0, 0, 0, 0};  // the picture's area it was drawn for
    Uint32 format = SDL_PIXELFORMAT_UNKNOWN;
    scaler::Rect rect{0, 0, 0, 0};  // in the window; empty when nothing is shown
    std::vector<uint32_t> colour;   // in the drawing target's pixel format
    std::vector<uint8_t> alpha;
};

SDL_Window* window = nullptr;
SDL_Surface* shadow = nullptr;  // a 32-bit copy when the window's pixels are not 32-bit
scaler::Layout layout;
int layout_win_w = -1, layout_win_h = -1;
bool window_stale = true;
int64_t last_refresh_index = -1;
std::array<std::array<uint8_t, 3>, 256> shown_regs{};
uint32_t lut[256];
ToggleKey toggle;
bool lost = false;
scaler::Scaling scaling = scaler::Scaling::fit;
// With KIVO_PRESENT_LOG=FILE, a line for each picture shown: the program time
// of the retrace it belongs to and the real time it was shown, in microseconds;
// the time it was handed to the window system on the system's monotonic clock,
// in microseconds, which other programs can compare with theirs; and a digest
// of the screen's pixels (their colour indices, not the palette), which tells
// a picture that changed from one that was only recoloured. Written a line at
// a time, so that another program can follow it.
handles::File present_log;
SDL_Scancode swallowing = SDL_SCANCODE_UNKNOWN;
std::string title = "KIVO";
void (*lost_hook)() = nullptr;
ShownBand band;

bool parse_toggle(const std::string& spec, ToggleKey& out)
{
    out = ToggleKey{};
    if (spec == "none") return true;
    std::istringstream in(spec);
    std::vector<std::string> parts;
    for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
    if (parts.empty() || parts.back().empty()) return false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& m = parts[i];
        if (SDL_strcasecmp(m.c_str(), "alt") == 0) out.mods |= KMOD_ALT;
        else if (SDL_strcasecmp(m.c_str(), "ctrl") == 0) out.mods |= KMOD_CTRL;
        else if (SDL_strcasecmp(m.c_str(), "shift") == 0) out.mods |= KMOD_SHIFT;
        else return false;
    }
    out.key = SDL_GetScancodeFromName(parts.back().c_str());
    return out.key != SDL_SCANCODE_UNKNOWN;
}

bool mods_held(Uint16 held, Uint16 wanted)
{
    for (Uint16 group : {Uint16(KMOD_ALT), Uint16(KMOD_CTRL), Uint16(KMOD_SHIFT)})
        if ((wanted & group) && !(held & group)) return false;
    return true;
}

// The toggle's key or one of the keys of its modifiers steers a worm of the
// match being played: the toggle leaves them all to the game.
bool toggle_keys_in_play()
{
    struct Modifier {
        Uint16 mod;
        SDL_Scancode left, right;
    };
    static constexpr Modifier modifiers[] = {{KMOD_ALT, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT},
                                             {KMOD_CTRL, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
                                             {KMOD_SHIFT, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT}};
    if (game_keys::in_play(local_keys::key_code(toggle.key))) return true;
    for (const Modifier& m : modifiers)
        if ((toggle.mods & m.mod) &&
            (game_keys::in_play(local_keys::key_code(m.left)) || game_keys::in_play(local_keys::key_code(m.right))))
            return true;
    return false;
}

int desktop_scale()
{
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) return 1;
    return std::max(1, std::min(r.w / vga::max_width, r.h / vga::max_height));
}

bool dark(const vga::Display& d)
{
    return d.blanked || !vga::graphics_mode();
}

bool pending(const vga::Display& d)
{
    if (window_stale || d.all_dirty || d.regs_changed) return true;
    return std::any_of(d.dirty_rows.begin(), d.dirty_rows.end(), [](uint64_t bits) { return bits != 0; });
}

int64_t retrace_index(int64_t now_us)
{
    return now_us * vga::retrace_hz() / 1000000;
}

void rebuild_lut(const SDL_PixelFormat* format, const vga::Display& d)
{
    for (int i = 0; i < 256; ++i) {
        lut[i] = SDL_MapRGB(format, dac::widen(d.regs[i][0]), dac::widen(d.regs[i][1]), dac::widen(d.regs[i][2]));
    }
}

// Marks the tiles that show a colour whose register changed.
void mark_changed_colours(vga::Display& d)
{
    bool changed[256];
    bool any = false;
    for (int i = 0; i < 256; ++i) any |= changed[i] = d.regs[i] != shown_regs[i];
    if (!any) return;
    for (int y = 0; y < d.height; ++y) {
        const uint8_t* row = &d.mem[static_cast<size_t>(y) * d.width];
        uint64_t& bits = d.dirty_rows[y / vga::tile];
        for (int x = 0; x < d.width; ++x)
            if (changed[row[x]]) bits |= 1ull << (x / vga::tile);
    }
}

void draw_everything(SDL_Surface* target, const vga::Display& d, bool dark)
{
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (!dark) scaler::convert(d, lut, layout, 0, 0, d.width, d.height, static_cast<uint8_t*>(target->pixels), target->pitch);
}

// Converts the dirty tiles; the window rectangles that changed.
std::vector<SDL_Rect> draw_dirty_tiles(SDL_Surface* target, const vga::Display& d)
{
    std::vector<SDL_Rect> rects;
    for (const scaler::Rect& r :
         scaler::convert_dirty(d, lut, layout, static_cast<uint8_t*>(target->pixels), target->pitch))
        rects.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
    return rects;
}

SDL_Surface* drawing_target(SDL_Surface* surface)
{
    if (surface->format->BytesPerPixel == 4) return surface;
    if (!shadow || shadow->w != surface->w || shadow->h != surface->h) {
        SDL_FreeSurface(shadow);
        shadow = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    }
    return shadow;
}

void show(SDL_Surface* surface, SDL_Surface* target, const SDL_Rect* rects, int count)
{
    if (target != surface) {
        for (int i = 0; i < count; ++i) {
            SDL_Rect r = rects[i];
            SDL_BlitSurface(target, &r, surface, &r);
        }
    }
    SDL_UpdateWindowSurfaceRects(window, rects, count);
}

// The overlay's text now; the real clock is read only while a note runs.
std::string overlay_text()
{
    const int64_t ends = overlay::next_change_us();
    return overlay::text_at(ends == std::numeric_limits<int64_t>::max() ? 0 : real_time::now_us());
}

// The band of `text` for the current layout, in the target's pixel format.
void make_band(const std::string& text, const SDL_PixelFormat* format)
{
    const scaler::Rect& a = layout.area;
    if (text == band.text && format->format == band.format && a.x == band.area.x && a.y == band.area.y &&
        a.w == band.area.w && a.h == band.area.h)
        return;
    const overlay::Band drawn = overlay::render(text, a.w, a.h);
    band.text = text;
    band.area = a;
    band.format = format->format;
    band.rect = scaler::Rect{a.x + drawn.x, a.y + drawn.y, drawn.width, drawn.height};
    band.colour.resize(drawn.argb.size());
    band.alpha.resize(drawn.argb.size());
    for (size_t i = 0; i < drawn.argb.size(); ++i) {
        const uint32_t p = drawn.argb[i];
        band.colour[i] = SDL_MapRGB(format, p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff);
        band.alpha[i] = static_cast<uint8_t>(p >> 24);
    }
}

// `over` laid on `under` with the opacity `alpha` (0 to 255), each byte
// alike, so that the order of the colours in the pixel does not matter. Two
// bytes at a time, in 16-bit lanes: (x + 128 + (x + 128) / 256) / 256 is x /
// 255 rounded, for every x up to 255 * 255.
uint32_t mix(uint32_t over, uint32_t under, uint32_t alpha)
{
    if (alpha == 255) return over;
    constexpr uint32_t even = 0x00ff00ffu;
    const auto lanes = [alpha](uint32_t o, uint32_t u) {
        const uint32_t x = o * alpha + u * (255 - alpha) + 0x00800080u;
        return (x + (x >> 8 & even)) >> 8 & even;
    };
    return lanes(over & even, under & even) | lanes(over >> 8 & even, under >> 8 & even) << 8;
}

// Lays the band over the part `r` of the window, which has just been drawn
// afresh: laid twice, the translucent band would darken what it covers.
void lay_band(SDL_Surface* target, const SDL_Rect& r)
{
    if (band.rect.w == 0) return;
    const int x1 = std::max(r.x, band.rect.x), x2 = std::min(r.x + r.w, band.rect.x + band.rect.w);
    const int y1 = std::max(r.y, band.rect.y), y2 = std::min(r.y + r.h, band.rect.y + band.rect.h);
    for (int y = y1; y < y2; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target->pixels) +
                                                static_cast<size_t>(y) * target->pitch);
        const size_t from = static_cast<size_t>(y - band.rect.y) * band.rect.w;
        for (int x = x1; x < x2; ++x) {
            const size_t i = from + static_cast<size_t>(x - band.rect.x);
            row[x] = mix(band.colour[i], row[x], band.alpha[i]);
        }
    }
}

// Draws the picture afresh under the window's rectangle `r`, which lies in
// the area: black when the screen is dark, else the screen's tiles under it
// as changed tiles are drawn, leaving the screen's own changes to their
// retrace. The rectangles drawn.
std::vector<SDL_Rect> draw_picture_under(SDL_Surface* target, vga::Display& d, const scaler::Rect& r)
{
    if (r.w <= 0 || r.h <= 0) return {};
    if (dark(d)) {
        SDL_Rect all{r.x, r.y, r.w, r.h};
        SDL_FillRect(target, &all, SDL_MapRGB(target->format, 0, 0, 0));
        return {all};
    }
    const auto screen_of = [](int at, int from, int size, int src, bool round_up) {
        const int64_t n = static_cast<int64_t>(at - from) * src + (round_up ? size - 1 : 0);
        return std::clamp(static_cast<int>(n / size), 0, src);
    };
    const scaler::Rect& a = layout.area;
    const int sx1 = screen_of(r.x, a.x, a.w, d.width, false), sx2 = screen_of(r.x + r.w, a.x, a.w, d.width, true);
    const int sy1 = screen_of(r.y, a.y, a.h, d.height, false), sy2 = screen_of(r.y + r.h, a.y, a.h, d.height, true);
    if (sx1 >= sx2 || sy1 >= sy2) return {};
    const auto kept = d.dirty_rows;
    d.dirty_rows.fill(0);
    vga::mark(sx1, sy1, sx2 - 1, sy2 - 1);
    std::vector<SDL_Rect> rects = draw_dirty_tiles(target, d);
    d.dirty_rows = kept;
    return rects;
}

// The smallest rectangle that holds both; an empty one holds nothing.
scaler::Rect bounds(const scaler::Rect& a, const scaler::Rect& b)
{
    if (a.w == 0) return b;
    if (b.w == 0) return a;
    const int x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
    return scaler::Rect{x1, y1, std::max(a.x + a.w, b.x + b.w) - x1, std::max(a.y + a.h, b.y + b.h) - y1};
}

// Shows a change of the overlay's text: the picture comes back where the
// old band lay, and the new band lies over it.
void show_overlay_change()
{
    const std::string text = overlay_text();
    if (text == band.text) return;
    vga::Display& d = vga::display();
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    // Until the picture fits the window and the screen's mode again, the
    // next refresh draws the whole window, band and all.
    if (!surface || window_stale || d.all_dirty || surface->w != layout_win_w || surface->h != layout_win_h ||
        d.width != layout.src_w || d.height != layout.src_h)
        return;
    SDL_Surface* target = drawing_target(surface);
    if (!target) return;
    const scaler::Rect old = band.rect;
    make_band(text, target->format);
    const std::vector<SDL_Rect> rects = draw_picture_under(target, d, bounds(old, band.rect));
    for (const SDL_Rect& r : rects) lay_band(target, r);
    if (!rects.empty()) show(surface, target, rects.data(), static_cast<int>(rects.size()));
}

// When a note's end changes the overlay, on the program clock's scale.
int64_t overlay_change_us(int64_t now_us)
{
    const int64_t ends = overlay::next_change_us();
    if (ends == std::numeric_limits<int64_t>::max()) return ends;
    return now_us + std::max<int64_t>(0, ends - real_time::now_us());
}

void log_present(int64_t retrace_index, int64_t real_us)
{
    if (!present_log) return;
    const int64_t hz = vga::retrace_hz();
    timespec shown{};
    clock_gettime(CLOCK_MONOTONIC, &shown);
    const vga::Display& d = vga::display();
    const XXH64_hash_t digest = XXH3_64bits(d.mem.data(), static_cast<size_t>(d.width) * static_cast<size_t>(d.height));
    std::fprintf(present_log.get(), "%lld %lld %lld %016llx\n",
                 static_cast<long long>((retrace_index * 1000000 + hz - 1) / hz), static_cast<long long>(real_us),
                 static_cast<long long>(shown.tv_sec) * 1000000 + shown.tv_nsec / 1000,
                 static_cast<unsigned long long>(digest));
}

// Xlib ends the program from inside the call that finds the X server gone;
// the program closes as it would for the close button, and leaves the dead
// connection alone on the way out (closing it waits for ever).
int on_x_server_gone(void*)
{
    lost = true;
    if (lost_hook) lost_hook();
    return 0;
}

void watch_x_server()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return;
    using Handler = int (*)(void*);
    if (auto set = reinterpret_cast<Handler (*)(Handler)>(dlsym(xlib, "XSetIOErrorHandler"))) set(on_x_server_gone);
    dlclose(xlib);
}

}  // namespace

bool display_lost()
{
    return lost;
}

void set_lost_hook(void (*hook)())
{
    lost_hook = hook;
}

bool valid_toggle_key(const std::string& spec)
{
    ToggleKey k;
    return parse_toggle(spec, k);
}

std::string open(const Settings& options)
{
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    if (const char* path = SDL_getenv("KIVO_PRESENT_LOG")) present_log.reset(std::fopen(path, "w"));
    if (present_log) std::setvbuf(present_log.get(), nullptr, _IOLBF, 0);
    parse_toggle(options.fullscreen_key, toggle);
    scaling = options.scaling;
    const int scale = options.scale > 0 ? options.scale : desktop_scale();
    Uint32 flags = SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, vga::max_width * scale,
                              vga::max_height * scale, flags);
    if (!window) return SDL_GetError();
    real_time::set_window_open(true);
    watch_x_server();
    SDL_SetWindowMinimumSize(window, vga::max_width / 2, vga::max_height / 2);
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput();
    return "";
}

void close()
{
    present_log.reset();
    SDL_FreeSurface(shadow);
    shadow = nullptr;
    band = ShownBand{};
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    real_time::set_window_open(false);
}

bool is_open()
{
    return window != nullptr;
}

namespace {

// The screen's changes, at most once per retrace period.
void show_picture(int64_t now_us, int64_t real_us)
{
    vga::Display& d = vga::display();
    if (!pending(d)) return;
    const int64_t index = retrace_index(now_us);
    if (index == last_refresh_index) return;
    last_refresh_index = index;

    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_Surface* target = drawing_target(surface);
    if (!target) return;
    bool full = window_stale || d.all_dirty;
    if (surface->w != layout_win_w || surface->h != layout_win_h || d.width != layout.src_w ||
        d.height != layout.src_h) {
        layout = scaler::fit(d.width, d.height, surface->w, surface->h, scaling);
        layout_win_w = surface->w;
        layout_win_h = surface->h;
        full = true;
    }
    const bool dark = video::dark(d);
    if (!dark) {
        if (!full) mark_changed_colours(d);
        if (d.regs_changed || full) rebuild_lut(target->format, d);
    }
    if (full) {
        draw_everything(target, d, dark);
        const SDL_Rect all{0, 0, surface->w, surface->h};
        make_band(overlay_text(), target->format);
        lay_band(target, all);
        show(surface, target, &all, 1);
        log_present(index, real_us);
    } else if (!dark) {
        const std::vector<SDL_Rect> rects = draw_dirty_tiles(target, d);
        for (const SDL_Rect& r : rects) lay_band(target, r);
        if (!rects.empty()) {
            show(surface, target, rects.data(), static_cast<int>(rects.size()));
            log_present(index, real_us);
        }
    }
    d.dirty_rows.fill(0);
    d.all_dirty = false;
    d.regs_changed = false;
    shown_regs = d.regs;
    window_stale = false;
}

}  // namespace

void refresh(int64_t now_us, int64_t real_us)
{
    if (!window) return;
    show_picture(now_us, real_us);
    show_overlay_change();
}

int64_t next_refresh_us(int64_t now_us)
{
    if (!window) return std::numeric_limits<int64_t>::max();
    const int64_t overlay_due = overlay_change_us(now_us);
    if (!pending(vga::display())) return overlay_due;
    return std::min(overlay_due, retrace_index(now_us) != last_refresh_index ? now_us : vga::next_retrace(now_us));
}

void window_event(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
        window_stale = true;
        break;
    default:
        break;
    }
}

void set_title(const std::string& text)
{
    title = text;
    if (window) SDL_SetWindowTitle(window, title.c_str());
}

void redraw()
{
    window_stale = true;
}

bool fullscreen_toggle(const SDL_KeyboardEvent& event)
{
    const SDL_Scancode key = event.keysym.scancode;
    if (swallowing != SDL_SCANCODE_UNKNOWN && key == swallowing) {
        if (event.state == SDL_RELEASED) swallowing = SDL_SCANCODE_UNKNOWN;
        return true;
    }
    if (event.state != SDL_PRESSED || event.repeat || toggle.key == SDL_SCANCODE_UNKNOWN || key != toggle.key ||
        !mods_held(event.keysym.mod, toggle.mods) || toggle_keys_in_play())
        return false;
    const bool is_full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, is_full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    swallowing = key;
    window_stale = true;
    return true;
}

}  // namespace video
