// SPDX-License-Identifier: GPL-2.0-or-later
// kivo-fuzz-seeds OUT DATA: the first inputs of every fuzz target, one
// directory each under OUT: the game's own data files from DATA, and small
// files of every layout the readers know, made here.
#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dsik.h"
#include "platform/files/riff.h"
#include "platform/net/discovery.h"
#include "tests/support/fli_bytes.h"
#include "tests/support/net_messages.h"
#include "tools/mkdata/canvas.h"
#include "tools/mkdata/fli_writer.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A failed write or copy clears this for good, and main turns it into the exit status, so one
// failure does not keep the other seeds from being tried.
bool all_written = true;

void seed(const fs::path& dir, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(dir);
    all_written &= art::write_file((dir / name).string(), bytes);
}

void seed_copy(const fs::path& dir, const fs::path& file)
{
    // With an error code, copy_file reports a missing file through all_written instead of
    // throwing.
    std::error_code ec;
    fs::create_directories(dir);
    fs::copy_file(file, dir / file.filename(), fs::copy_options::overwrite_existing, ec);
    all_written &= !ec;
}

// Row y holds 200 from x = 3y to 3y + 2, a run for the coder, while its other pixels rise by 7
// from one to the next: row 1 goes 1, 8, 15, 200, 200, 200, 43.
art::Canvas pattern(int width, int height)
{
    art::Canvas c(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) c.set(x, y, static_cast<uint8_t>(x / 3 == y ? 200 : (x * 7 + y) & 0xFF));
    for (int i = 0; i < 256; ++i) c.palette[i] = art::Colour{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
    return c;
}

// A header with `bits` bits per pixel in each of `planes` planes, rows of
// `bytes_per_line` run-length coded as single bytes, and a palette.
Bytes planar_pcx(int width, int height, int bits, int planes, int bytes_per_line)
{
    Bytes b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = uint8_t(bits), b[65] = uint8_t(planes);
    // PCX stores the last column and row, not the size, so a width of 16 goes in as 15.
    riff::put16(&b[8], uint32_t(width - 1));
    riff::put16(&b[10], uint32_t(height - 1));
    riff::put16(&b[66], uint32_t(bytes_per_line));
    for (int i = 0; i < height * planes * bytes_per_line; ++i) {
        const auto value = uint8_t(i * 37 + 5);
        // A byte with its top two bits set is a run count in PCX, so such a value needs a count of
        // one before it: i = 5 gives BE and stands alone, i = 6 gives E3 and is written C1 E3.
        if ((value & 0xC0) == 0xC0) b.push_back(0xC1);
        b.push_back(value);
    }
    // A 12 marks the 256-colour palette, which readers look for 769 bytes before the end, so
    // nothing may follow it but its 768 bytes.
    b.push_back(12);
    for (int i = 0; i < 768; ++i) b.push_back(uint8_t(i));
    return b;
}

void pcx_seeds(const fs::path& dir)
{
    seed(dir, "one-pixel.pcx", art::encode_pcx(pattern(1, 1)));
    seed(dir, "small.pcx", art::encode_pcx(pattern(17, 9)));
    seed(dir, "mono.pcx", planar_pcx(16, 4, 1, 1, 2));
    seed(dir, "sixteen-planes.pcx", planar_pcx(9, 3, 1, 4, 2));
    seed(dir, "two-bit.pcx", planar_pcx(8, 2, 2, 1, 2));
    // Five four-bit pixels need 20 bits, which is three bytes; the fourth byte rounds the row up
    // to an even length.
    seed(dir, "four-bit.pcx", planar_pcx(5, 3, 4, 1, 4));
}

// Each step moves the box 40 pixels right, lifts the line's right end by 30 and changes the
// palette's green, so both picture and colours differ between frames.
art::Canvas title_frame(int step)
{
    art::Canvas c(art::fli_width, art::fli_height, 3);
    c.fill_rect(10 + 40 * step, 20, 60 + 40 * step, 90, uint8_t(16 + step));
    c.thick_line(0, 199, 319, 199 - 30 * step, 2.5, 40);
    for (int i = 0; i < 256; ++i) c.palette[i] = art::Colour{uint8_t(i), uint8_t(i * step), uint8_t(255 - i)};
    return c;
}

// A black frame with two colour packets, and a frame of raw pixels.
void hand_made_flics(const fs::path& dir)
{
    Bytes colours;
    fli_bytes::put_word(colours, 2);
    // A packet is a count of entries to skip, a count to set, then the colours. The skip runs on
    // from the packet before: the first sets entries 3 and 4, the second skips five more and sets
    // entry 10.
    colours.insert(colours.end(), {3, 2, 10, 20, 30, 40, 50, 60, 5, 1, 63, 0, 63});
    seed(dir, "black.fli", fli_bytes::flic({fli_bytes::frame({fli_bytes::chunk(13, {}), fli_bytes::chunk(11, colours)})}));
    Bytes pixels(static_cast<size_t>(art::fli_width) * art::fli_height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 251);
    seed(dir, "copy.fli", fli_bytes::flic({fli_bytes::frame({fli_bytes::chunk(16, pixels)})}));
}

void fli_seeds(const fs::path& dir)
{
    seed(dir, "three-frames.fli", art::encode_fli({title_frame(0), title_frame(1), title_frame(2)}, 5));
    hand_made_flics(dir);
}

Bytes wav(uint32_t rate, uint32_t bits, uint32_t data_bytes)
{
    const auto header = riff::mono_pcm_header(rate, bits, data_bytes);
    Bytes b(header.begin(), header.end());
    // The values stay within 96 to 159, around the 128 that is silence in 8-bit WAV data: 96, 125,
    // 154, 119 and so on.
    for (uint32_t i = 0; i < data_bytes; ++i) b.push_back(uint8_t(128 + ((i * 29) % 64) - 32));
    return b;
}

void sample_seeds(const fs::path& dir)
{
    seed(dir, "empty.wav", wav(8000, 8, 0));
    seed(dir, "one-byte.wav", wav(8000, 8, 1));
    seed(dir, "short-11025.wav", wav(11025, 8, 300));
    // This rate lies above both mix rates of sample_fuzz.cpp, so the data has to be converted
    // down; 11025 lies between the two.
    seed(dir, "short-96000.wav", wav(96000, 8, 300));
    // Raised 172 times to the output's rate: a large conversion.
    seed(dir, "long-256.wav", wav(256, 8, 20000));
    seed(dir, "sixteen-bit.wav", wav(22050, 16, 64));
}

Bytes card(uint8_t id, uint16_t rate)
{
    uint8_t b[dsm_card_bytes];
    encode_card(DSMCard{id, 0, 0x220, 7, 1, rate}, b);
    return Bytes(std::begin(b), std::end(b));
}

void soundcfg_seeds(const fs::path& dir)
{
    seed(dir, "none.cfg", card(0, 0));
    seed(dir, "blaster-8000.cfg", card(1, 8000));
    seed(dir, "blaster16-44100.cfg", card(4, 44100));
    seed(dir, "gravis.cfg", card(5, 0));
    Bytes longer = card(3, 22050);
    longer.insert(longer.end(), {1, 2, 3});
    seed(dir, "ten-bytes.cfg", longer);
}

Bytes text(const std::string& s)
{
    // The copy goes by the string's length, so zero bytes pass through, as the quiet session seed
    // needs.
    return Bytes(s.begin(), s.end());
}

void script_seeds(const fs::path& dir)
{
    seed(dir, "menu.txt", text("# to the menu and a match\n8300 press 57\n8350 release 57\n8650 press 205\n"
                               "8700 release 205\n9000 shot start\n12000 press 1\n12050 release 1\n20000 close\n"));
    seed(dir, "bytes.txt", text("0 bytes E0 4B\n10 bytes e0 cb 1E 9E\n  20   shot a_b-c.1  # comment\n30 close\n"));
    // The times fall from 500 to 100, then leap to 2 to the power of 53, to try the order and the
    // time limit that script_fuzz.cpp checks.
    seed(dir, "unordered.txt", text("500 release 200\n100 press 200\n9007199254740992 close\n"));
    seed(dir, "settings.txt", text("0 settings kivo-settings 1\n0 settings worm 1 on 30 32  # A, D\n0 settings\n"));
}

void settings_seeds(const fs::path& dir)
{
    const std::string worms = "worm 1 on 30 32  # A, D\nworm 2 on 200 136\nworm 3 off 0 0\nworm 4 off 0 0\n"
                              "worm 5 off 0 0\nworm 6 off 0 0\n";
    const std::string options = "hole-points one\nspeed frantic\ngap-spacing far-apart\ngap-size small\n";
    seed(dir, "kept.cfg", text("# a comment\nkivo-settings 1\n" + worms + options));
    seed(dir, "newer.cfg", text("kivo-settings 2\n" + worms + "worm 1 level 4\nsound-volume 7  # loud\n" + options));
    // Worm 7 is past the last of six, 999 is past the highest key code, 255, and the speed is
    // given twice.
    seed(dir, "damaged.cfg",
         text("kivo-settings 1\nworm 7 on 1 2\nworm 1 on 30 999\nspeed frantic\nspeed ludicrous\n"));
    seed(dir, "no-options.cfg", text("kivo-settings 1\n" + worms));
}

void net_seeds(const fs::path& dir)
{
    int n = 0;
    for (const net::Message& m : kivo_test::sample_messages()) seed(dir, "message-" + std::to_string(n++), net::encode(m));
}

// The session's target reads its input as turns of play: a few patterns
// to start from, which the fuzzer grows into joins, messages and leaves.
void session_seeds(const fs::path& dir)
{
    std::string counting, quiet(512, '\0'), busy(2048, '\x01');
    // As 37 is odd, each stretch of 256 bytes holds every byte value once.
    for (int i = 0; i < 1024; ++i) counting += static_cast<char>(i * 37 % 256);
    seed(dir, "counting", text(counting));
    // A zero draws the lowest value of a range, so each turn passes 1 ms and picks case 0, which
    // connects a hostile machine until there are eight.
    seed(dir, "quiet", text(quiet));
    // A one passes 1 ms and picks case 1, which finds no hostile machine to send from, so the host
    // and the honest machine run alone for 1024 turns of two bytes.
    seed(dir, "busy", text(busy));
}

void discovery_seeds(const fs::path& dir)
{
    namespace discovery = net::discovery;
    seed(dir, "query", discovery::encode_query(0x0123456789ABCDEF));
    discovery::Answer answer;
    answer.nonce = 0x0123456789ABCDEF;
    answer.name = "front room";
    answer.version = "1.0.0";
    answer.machines = 6;
    answer.takes_more = false;
    seed(dir, "answer", discovery::encode_answer(answer));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kivo-fuzz-seeds OUT DATA\n");
        return 2;
    }
    const fs::path out = argv[1], data = argv[2];
    pcx_seeds(out / "pcx");
    for (const char* f : {"data.001", "data.002", "data.003"}) seed_copy(out / "pcx", data / f);
    fli_seeds(out / "fli");
    seed_copy(out / "fli", data / "data.004");
    sample_seeds(out / "sample");
    // The extension is compared without regard to case, so that .WAV files are taken too.
    for (const auto& entry : fs::directory_iterator(data))
        if (strcasecmp(entry.path().extension().c_str(), ".wav") == 0) seed_copy(out / "sample", entry.path());
    soundcfg_seeds(out / "soundcfg");
    seed_copy(out / "soundcfg", data / "SOUND.CFG");
    script_seeds(out / "script");
    net_seeds(out / "net");
    discovery_seeds(out / "discovery");
    settings_seeds(out / "settings");
    session_seeds(out / "session");
    if (!all_written) std::fprintf(stderr, "kivo-fuzz-seeds: could not write every seed into %s\n", out.c_str());
    return all_written ? 0 : 1;
}
