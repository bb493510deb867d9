// SPDX-License-Identifier: GPL-2.0-or-later
// overlay_window X Y W H [--scale N] [--fullscreen] [--integer]: the
// platform's window, whose picture area is expected at (X, Y) and W x H, with
// a known screen and the overlay over it, for tests/x11/overlay.sh. It takes
// a step a line on the standard input and answers each on the standard output
// once the window shows its outcome:
//   settle      the whole window drawn for its size, once the script saw it
//   screen      a known picture in the 640 x 480 mode
//   black       the 640 x 480 mode, all black
//   text        text mode: a dark window
//   change      the colours of a block that crosses the band turned over
//   show TEXT   the overlay's message ("\n" between lines); the answer
//               holds the band's rectangle in the window: "ok X Y W H"
//   clear       the message taken away
//   shot PATH   a picture of the screen (shot::write_png)
// Every answer is "ok", or "error: ..." after which the program ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include "platform/devices/events.h"
#include "platform/devices/overlay.h"
#include "platform/devices/overlay_band.h"
#include "platform/devices/video.h"
#include "platform/machine/vga.h"
#include "platform/session/shot.h"

namespace {

int64_t now_us = 0;

// Refreshes at the next retrace until the window has nothing more to show
// of what it knows: each refresh that draws waits for the X server, which
// has then sent every event of what came before.
void show_everything()
{
    do {
        events::pump();
        now_us += 1000000 / vga::play_retrace_hz + 1;
        video::refresh(now_us, now_us);
        events::pump();
    } while (video::next_refresh_us(now_us) != std::numeric_limits<int64_t>::max());
}

void draw_known_screen()
{
    vga::set_mode(0x101);
    vga::Display& d = vga::display();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) *vga::pixel(x, y) = static_cast<uint8_t>(x / 8 + y / 8 * 3);
    // Middle colours only, unlike the band's dark paper and white letters.
    for (int i = 0; i < 256; ++i)
        vga::set_register(i, static_cast<uint8_t>(16 + i % 32), static_cast<uint8_t>(16 + i / 32 * 4),
                          static_cast<uint8_t>(16 + i * 7 % 32));
}

// A block from the screen's left edge across the band's lower edge.
void change_block()
{
    constexpr int x2 = 319, y1 = 16, y2 = 95;
    for (int y = y1; y <= y2; ++y)
        for (int x = 0; x <= x2; ++x) *vga::pixel(x, y) ^= 0x55;
    vga::mark(0, y1, x2, y2);
}

std::string lines_of(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\n") == 0) {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: overlay_window X Y W H [--scale N] [--fullscreen] [--integer]\n");
        return 2;
    }
    const int area_x = std::atoi(argv[1]), area_y = std::atoi(argv[2]);
    const int area_w = std::atoi(argv[3]), area_h = std::atoi(argv[4]);
    video::Settings settings;
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--scale" && i + 1 < argc) settings.scale = std::atoi(argv[++i]);
        else if (option == "--fullscreen") settings.fullscreen = true;
        else if (option == "--integer") settings.scaling = scaler::Scaling::integer;
    }
    events::start();
    if (const std::string why = video::open(settings); !why.empty()) {
        std::printf("error: no window: %s\n", why.c_str());
        return 1;
    }
    for (std::string line; std::getline(std::cin, line);) {
        const size_t space = line.find(' ');
        const std::string step = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        std::string answer = "ok";
        if (step == "settle") video::redraw();
        else if (step == "screen") draw_known_screen();
        else if (step == "black") vga::set_mode(0x101);
        else if (step == "text") vga::set_mode(0x03);
        else if (step == "change") change_block();
        else if (step == "clear") overlay::clear();
        else if (step == "show") {
            overlay::show(lines_of(rest));
            const overlay::Band band = overlay::render(lines_of(rest), area_w, area_h);
            answer += " " + std::to_string(area_x + band.x) + " " + std::to_string(area_y + band.y) + " " +
                      std::to_string(band.width) + " " + std::to_string(band.height);
        } else if (step == "shot") {
            if (const std::string why = shot::write_png(rest); !why.empty()) answer = "error: " + why;
        } else {
            answer = "error: no step " + step;
        }
        show_everything();
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
        if (answer != "ok" && answer.rfind("ok ", 0) != 0) break;
    }
    events::stop();
    return 0;
}
