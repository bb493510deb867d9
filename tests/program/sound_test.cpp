// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the sound, the setup program and the data tool, on the real programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/kivo_run.h"
#include "support/wav.h"

namespace fs = std::filesystem;

namespace {

using namespace kivo_test;

const std::string processor_line_end = "that's ok...\n";

// What the program printed right after the processor line.
std::string after_processor_line(const kivo_test::Run& run, size_t length)
{
    const size_t at = run.out.find(processor_line_end);
    return at == std::string::npos ? run.out : run.out.substr(at + processor_line_end.size(), length);
}

void write_card(const std::string& dir, std::vector<uint8_t> bytes)
{
    write_bytes(dir + "/SOUND.CFG", bytes);
}

void change_sample(const std::string& path, const std::function<void(std::vector<uint8_t>&)>& change)
{
    std::vector<uint8_t> b = read_bytes(path);
    change(b);
    write_bytes(path, b);
}

size_t count_nonzero(const std::vector<int16_t>& s, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i) n += s[i] != 0;
    return n;
}

size_t crossings(const std::vector<int16_t>& s, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from + 1; i < std::min(to, s.size()); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

// The frames from the first sound to the last; empty when all is silent.
struct Sounding {
    size_t first = 0, end = 0;
    size_t frames() const { return end - first; }
};

Sounding sounding(const std::vector<int16_t>& s)
{
    const auto loud = [](int16_t v) { return v != 0; };
    const auto first = std::find_if(s.begin(), s.end(), loud);
    if (first == s.end()) return {};
    const auto last = std::find_if(s.rbegin(), s.rend(), loud);
    return {static_cast<size_t>(first - s.begin()), static_cast<size_t>(s.rend() - last)};
}

// The pitch of a square wave from its crossings.
double tone_hz(const std::vector<int16_t>& s, const Sounding& heard, int rate)
{
    return static_cast<double>(crossings(s, heard.first, heard.end)) * rate / 2.0 / static_cast<double>(heard.frames());
}

struct StartCase {
    const char* what;
    std::function<void(const std::string& data)> change;
    std::string console;
    bool beep;
};

const std::string set_up = "sounds setting up.....sounds set up\n";
const std::string shut_down = "sound error....shutting down sound\n";

TEST(SoundStart, ConsoleLinesAndWhatIsHeardForEachDataSet)
{
    const StartCase cases[] = {
        {"the built data set", [](auto&) {}, set_up, false},
        {"no SOUND.CFG", [](auto& d) { fs::remove(d + "/SOUND.CFG"); }, "Please run SETUP.EXE to configure.\n", false},
        {"a SOUND.CFG of 7 bytes", [](auto& d) { write_card(d, {4, 0, 0x20, 2, 7, 1, 0x44}); },
         "Please run SETUP.EXE to configure.\n", false},
        {"a SOUND.CFG of 10 bytes", [](auto& d) { write_card(d, {4, 0, 0x20, 2, 7, 1, 0x44, 0xAC, 1, 2}); }, set_up, false},
        {"a card that cannot start", [](auto& d) { write_card(d, {1, 0, 0x20, 2, 7, 1, 0, 0}); },
         "Error Initializing the Sound System.\n", false},
        {"card None", [](auto& d) { write_card(d, {0, 0, 0, 0, 0, 0, 0, 0}); }, set_up, false},
        {"card 9", [](auto& d) { write_card(d, {9, 0, 0, 0, 0, 0, 0, 0}); }, set_up, false},
        {"a sample name in other letter case", [](auto& d) { fs::rename(d + "/speeding.WAV", d + "/SPEEDING.wav"); },
         set_up, false},
        {"sample 4 missing", [](auto& d) { fs::remove(d + "/g_blue.wav"); },
         "sounds setting uploading file g_blue.wav\nFile not found.\n" + shut_down, true},
        {"sample 4 missing, card None",
         [](auto& d) {
             fs::remove(d + "/g_blue.wav");
             write_card(d, {0, 0, 0, 0, 0, 0, 0, 0});
         },
         "sounds setting uploading file g_blue.wav\nFile not found.\n" + shut_down, true},
        {"sample 4 missing, card 9",
         [](auto& d) {
             fs::remove(d + "/g_blue.wav");
             write_card(d, {9, 0, 0, 0, 0, 0, 0, 0});
         },
         "sounds setting uploading file g_blue.wav\nFile not found.\n" + shut_down, true},
        {"sample 4 missing, a Sound Blaster at 16000 Hz",
         [](auto& d) {
             fs::remove(d + "/g_blue.wav");
             write_card(d, {4, 0, 0x20, 2, 7, 1, 0x80, 0x3E});
         },
         "sounds setting uploading file g_blue.wav\nFile not found.\n" + shut_down, true},
        {"a stereo sample", [](auto& d) { change_sample(d + "/dieing.wav", [](auto& b) { riff::put16(&b[22], 2); }); },
         "sounds setting uploading file dieing.wav\nInvalid file format.\n" + shut_down, true},
        {"a sample cut short", [](auto& d) { change_sample(d + "/winning.wav", [](auto& b) { b.resize(b.size() / 2); }); },
         "sounds setting uploading file winning.wav\nFile damaged.\n" + shut_down, true},
    };
    for (const StartCase& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string data = copy_of_data();
        k.change(data);
        const std::string out = make_temp_dir() + "/out.wav";
        const kivo_test::Run run = run_kivo("3000 close\n", {"--audio-out", out}, data);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(after_processor_line(run, k.console.size()), k.console);
        Pcm16 pcm;
        ASSERT_TRUE(read_pcm16(out, pcm));
        // The beep lasts 100 ms and comes behind the output's look-ahead of a few milliseconds.
        const size_t beep_end = static_cast<size_t>(pcm.rate) / 10, after_beep = static_cast<size_t>(pcm.rate) * 11 / 100;
        if (k.beep) {
            EXPECT_GT(count_nonzero(pcm.s, 0, beep_end), beep_end * 9 / 10) << "a 100 ms beep";
            EXPECT_GT(crossings(pcm.s, 0, after_beep), 1900u) << "at 10 kHz, above the kit's rate";
            EXPECT_EQ(count_nonzero(pcm.s, after_beep, pcm.s.size()), 0u) << "then silence";
        } else {
            EXPECT_EQ(count_nonzero(pcm.s, 0, pcm.s.size()), 0u) << "silence";
        }
        if (k.console.find(shut_down) != std::string::npos) {
            EXPECT_GE(pcm.s.size(), static_cast<size_t>(pcm.rate) * 11 / 10) << "the beep and the one-second pause";
        }
    }
}

// Sets an environment variable for the programs this test starts.
struct ScopedEnv {
    std::string name;
    ScopedEnv(std::string n, const char* value) : name(std::move(n)) { setenv(name.c_str(), value, 1); }
    ~ScopedEnv() { unsetenv(name.c_str()); }
};

TEST(SoundStart, AudioDeviceOpensOrTheGameRunsSilent)
{
    struct Case {
        const char* video;
        const char* audio;
        const char* missing;  // a sample taken out of the data set, or null
        std::vector<uint8_t> card;  // SOUND.CFG, or empty for the built one
        std::string console;
        bool beep;
        int status;
    };
    const std::string beep_console = "sounds setting uploading file g_blue.wav\nFile not found.\n" + shut_down;
    const Case cases[] = {
        {"dummy", "dummy", nullptr, {}, set_up, false, 0},
        {"dummy", "dummy", "g_blue.wav", {}, beep_console, true, 0},
        {"dummy", "dummy", "g_blue.wav", {0, 0, 0, 0, 0, 0, 0, 0}, beep_console, true, 0},
        {"dummy", "no-such-driver", nullptr, {}, "Error Initializing the Sound System.\n", false, 0},
        // No window: the display check ends the program with the kit running.
        {"no-such-driver", "dummy", nullptr, {}, set_up, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.video) + " video, " + k.audio + " audio");
        const ScopedEnv video("SDL_VIDEODRIVER", k.video);
        const ScopedEnv audio("SDL_AUDIODRIVER", k.audio);
        const std::string data = copy_of_data();
        if (k.missing) fs::remove(data + "/" + k.missing);
        if (!k.card.empty()) write_card(data, k.card);
        const std::string dir = make_temp_dir();
        std::ofstream(dir + "/script.txt") << "300 close\n";
        const kivo_test::Run run = run_command(
            {kivo_binary(), "--script", dir + "/script.txt", "--data", data, "--audio-out", dir + "/out.wav"}, dir);
        EXPECT_EQ(run.status, k.status);
        EXPECT_EQ(after_processor_line(run, k.console.size()), k.console);
        Pcm16 pcm;
        ASSERT_TRUE(read_pcm16(dir + "/out.wav", pcm)) << "a complete WAV header";
        // The speaker's tones are laid on the device's frames by program time,
        // so the beep lasts its 100 ms there however far behind the real clock
        // the program came to it (a busy machine); longer only when the
        // program comes late to end it.
        const Sounding heard = sounding(pcm.s);
        const size_t beep = static_cast<size_t>(pcm.rate) / 10;
        if (k.beep) {
            EXPECT_GE(heard.frames(), beep - beep / 50) << "the whole beep";
            EXPECT_LT(heard.frames(), beep * 2);
            EXPECT_NEAR(tone_hz(pcm.s, heard, pcm.rate), 10000, 200) << "the 10 kHz beep";
        } else {
            EXPECT_EQ(heard.frames(), 0u);
        }
    }
}

// A pipe filled to the brim: a program that writes into it stops at its
// first line until the test reads the pipe.
class FullPipe {
public:
    FullPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
        read_end_ = ends[0];
        write_end_ = ends[1];
        fcntl(write_end_, F_SETFL, O_NONBLOCK);
        const std::vector<char> block(4096, '.');
        for (ssize_t n; (n = write(write_end_, block.data(), block.size())) > 0;) filler_ += static_cast<size_t>(n);
        fcntl(write_end_, F_SETFL, 0);
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
    ~FullPipe()
    {
        close(read_end_);
        if (write_end_ >= 0) close(write_end_);
    }
    int write_end() const { return write_end_; }
    // Once the program holds the writing end, the test lets go of its own.
    void hand_over()
    {
        close(write_end_);
        write_end_ = -1;
    }
    // Reads what the test put in, so that the program goes on.
    void drain_filler()
    {
        std::vector<char> sink(filler_);
        for (size_t got = 0; got < filler_;) {
            const ssize_t n = read(read_end_, sink.data(), filler_ - got);
            if (n <= 0) return;
            got += static_cast<size_t>(n);
        }
    }
    // What the program wrote, up to its end.
    std::string rest()
    {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = read(read_end_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
        return text;
    }

private:
    int read_end_ = -1, write_end_ = -1;
    size_t filler_ = 0;
};

bool ended(int pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The 16-bit frames that SDL's disk driver wrote, as far as they are written.
std::vector<int16_t> device_frames(const std::string& path)
{
    const std::vector<uint8_t> bytes = read_bytes(path);
    std::vector<int16_t> frames(bytes.size() / 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    return frames;
}

// The device has played a sound and at least `silence` frames after it.
bool played_through(const std::vector<int16_t>& frames, size_t silence)
{
    const Sounding heard = sounding(frames);
    return heard.frames() > 0 && frames.size() - heard.end >= silence;
}

TEST(SoundStart, TheBeepLastsItsTimeOnTheDeviceWhenTheProgramComesToItLate)
{
    const std::string data = copy_of_data();
    fs::remove(data + "/g_blue.wav");
    const std::string dir = make_temp_dir(), device = dir + "/device.raw";
    std::ofstream(dir + "/script.txt") << "20000 close\n";
    FullPipe console;
    const int pid = start_command(
        {kivo_binary(), "--script", dir + "/script.txt", "--data", data, "--audio-out", dir + "/out.wav"}, dir,
        {.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device},
         .output = console.write_end()});
    ASSERT_GT(pid, 0);
    console.hand_over();
    // The device opens after the program's real clock starts and before its
    // first line, where the program stands until the pipe is read, its own
    // clock at 0. It comes to the beep far behind the real clock, so it sounds
    // the beep, waits its 100 ms and ends it all at once.
    while (!fs::exists(device) && !ended(pid)) usleep(1000);
    usleep(300000);
    console.drain_filler();
    // A beep is never longer than 8192 frames of silence.
    while (!played_through(device_frames(device), 8192) && !ended(pid)) usleep(10000);
    kill(pid, SIGTERM);
    const kivo_test::Run run = finish_command(pid, dir);
    EXPECT_EQ(run.status, 0);
    const std::string beep_console = "sounds setting uploading file g_blue.wav\nFile not found.\n" + shut_down;
    EXPECT_NE(console.rest().find(processor_line_end + beep_console), std::string::npos);
    Pcm16 pcm;
    ASSERT_TRUE(read_pcm16(dir + "/out.wav", pcm)) << "the copy, for the device's rate";
    const std::vector<int16_t> frames = device_frames(device);
    const Sounding heard = sounding(frames);
    ASSERT_GT(heard.frames(), 0u) << "a beep";
    EXPECT_NEAR(static_cast<double>(heard.frames()), pcm.rate / 10, pcm.rate / 500) << "the whole beep, to 2 ms";
    EXPECT_NEAR(tone_hz(frames, heard, pcm.rate), 10000, 200) << "the 10 kHz beep";
}

TEST(SoundMix, ASixWormMatchNeverReachesFullScale)
{
    // Six worms on Z/X, C/V, B/N, Q/W, E/R and T/Y, nobody steering: crash
    // after crash, many of them together, until a worm wins.
    const int left[] = {44, 46, 48, 16, 18, 20}, right[] = {45, 47, 49, 17, 19, 21};
    Script s;
    for (int w = 0; w < 6; ++w) {
        s.tap(57).tap(28).tap(left[w]).tap(right[w]);
        if (w < 5) s.tap(205);
    }
    s.tap(208).tap(28).wait(8 * 60 * 1000).shot("end").tap(57);
    const std::string out = make_temp_dir() + "/out.wav";
    const kivo_test::Run run = run_kivo(s.text(), {"--audio-out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    Pcm16 pcm;
    ASSERT_TRUE(read_pcm16(out, pcm));
    ASSERT_GT(pcm.s.size(), static_cast<size_t>(pcm.rate) * 8 * 60);
    size_t loud = 0;
    int16_t peak = 0;
    for (int16_t v : pcm.s) {
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
        loud += std::abs(v) > 20000;
    }
    EXPECT_LT(peak, 32767) << "no sample at full scale";
    EXPECT_GT(loud, 1000u) << "loud stretches, where effects meet";
}

struct SetupCase {
    std::vector<std::string> args;
    std::string answers;  // typed on the terminal
    std::vector<uint8_t> stored;
};

TEST(Setup, WritesTheChosenCardWithItsStoringRules)
{
    const SetupCase cases[] = {
        {{"--card", "0"}, "", {0, 0, 0x20, 0x02, 7, 1, 0x80, 0x3E}},
        {{"--card", "1", "--rate", "44100"}, "", {1, 0, 0x20, 0x02, 7, 1, 0x22, 0x56}},
        {{"--card", "3", "--rate", "28000"}, "", {3, 0, 0x20, 0x02, 7, 1, 0x22, 0x56}},
        {{"--card", "3", "--rate", "36000"}, "", {3, 0, 0x20, 0x02, 7, 1, 0x22, 0x56}},
        {{"--card", "1", "--rate", "22000"}, "", {1, 0, 0x20, 0x02, 7, 1, 0xF0, 0x55}},
        {{"--card", "2", "--rate", "44100"}, "", {2, 0, 0x20, 0x02, 7, 1, 0x44, 0xAC}},
        {{"--card", "4", "--port", "280", "--irq", "15", "--dma", "3", "--rate", "8000"}, "",
         {4, 0, 0x80, 0x02, 15, 3, 0x40, 0x1F}},
        {{}, "0\n", {0, 0, 0x20, 0x02, 7, 1, 0x80, 0x3E}},
        {{}, "5\n210\n\n0\n", {5, 0, 0x10, 0x02, 7, 0, 0x80, 0x3E}},
        {{}, "3\n\n12\n2\n3\n44100\n", {3, 0, 0x20, 0x02, 12, 3, 0x22, 0x56}},
        {{}, "\n\n\n\n\n", {4, 0, 0x20, 0x02, 7, 1, 0x80, 0x3E}},
    };
    for (const SetupCase& k : cases) {
        const std::string dir = make_temp_dir();
        std::vector<std::string> argv = {KIVO_SETUP, "--output", dir + "/SOUND.CFG"};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        std::ofstream(dir + "/answers.txt") << k.answers;
        const kivo_test::Run run = run_command(argv, dir, {.input = dir + "/answers.txt"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_bytes(dir + "/SOUND.CFG"), k.stored) << k.answers << run.out;
    }
}

TEST(Setup, RefusesValuesItDoesNotOfferAndWritesNothing)
{
    const std::vector<std::string> refused[] = {{"--card", "6"}, {"--rate", "11025"}, {"--port", "290"}, {"--irq", "4"},
                                                {"--dma", "2"},  {"--bogus", "1"},   {"--output", ""}};
    for (const auto& args : refused) {
        const std::string dir = make_temp_dir();
        std::vector<std::string> argv = {KIVO_SETUP, "--output", dir + "/SOUND.CFG"};
        argv.insert(argv.end(), args.begin(), args.end());
        const kivo_test::Run run = run_command(argv, dir, {.env = {"XDG_CONFIG_HOME=" + dir + "/config"}});
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_FALSE(fs::exists(dir + "/SOUND.CFG"));
        EXPECT_FALSE(fs::exists(dir + "/config")) << "nor the user's own file";
    }
    const std::string dir = make_temp_dir();
    std::ofstream(dir + "/answers.txt") << "4\n";  // ends before the port is answered
    const kivo_test::Run run = run_command({KIVO_SETUP, "--output", dir + "/SOUND.CFG"}, dir, {.input = dir + "/answers.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir + "/SOUND.CFG"));
}

TEST(Setup, AWriteThatFailsIsReportedWithItsReason)
{
    const kivo_test::Run run = run_command({KIVO_SETUP, "--card", "0", "--output", "/dev/full"}, make_temp_dir());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kivo-setup: cannot write /dev/full: No space left on device\n");
}

TEST(Mkdata, AWriteThatFailsLeavesTheOldFilesAsTheyWere)
{
    const std::string data = copy_of_data();
    // data.001 (9 KB) is written anew, data.002 (82 KB) passes the limit.
    const kivo_test::Run run = run_command({KIVO_MKDATA, data}, make_temp_dir(), {.file_size_limit = 30000});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kivo-mkdata: cannot write " + data + "/data.002: File too large\n");
    size_t built = 0;
    for (const auto& entry : fs::directory_iterator(built_data_dir())) {
        ++built;
        EXPECT_EQ(read_bytes(data + "/" + entry.path().filename().string()), read_bytes(entry.path())) << entry.path();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), static_cast<std::ptrdiff_t>(built))
        << "no temporary file left behind";
    // Hardly room for the complaint, so that a run that took the empty path
    // for a directory could leave nothing in /.
    const kivo_test::Run empty = run_command({KIVO_MKDATA, ""}, make_temp_dir(), {.file_size_limit = 200});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "kivo-mkdata: an empty path names no directory\n");
    // Nor is an option a directory to fill.
    const std::string dir = make_temp_dir();
    const kivo_test::Run help = run_command({KIVO_MKDATA, "--help"}, dir);
    EXPECT_EQ(help.status, 2);
    EXPECT_FALSE(fs::exists(dir + "/--help")) << "the data set is made nowhere";
}

TEST(Mkdata, WritesTheSameSoundFilesEveryRun)
{
    const std::string dir = make_temp_dir() + "/data";
    const kivo_test::Run run = run_command({KIVO_MKDATA, dir}, make_temp_dir());
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names(std::begin(kivo_test::sample_names), std::end(kivo_test::sample_names));
    names.push_back("SOUND.CFG");
    for (const std::string& name : names)
        EXPECT_EQ(read_bytes(dir + "/" + name), read_bytes(built_data_dir() + "/" + name)) << name;
}

}  // namespace
