// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the command line, the script's checks and the ways the program ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "support/kivo_run.h"
#include "support/wav.h"

namespace fs = std::filesystem;

namespace {

using kivo_test::read_text;

// Only the names are kept, without the folder, and a set makes the comparison independent of the
// order in which directory_iterator yields the entries. Subfolders are listed by name but not
// entered.
std::set<std::string> files_in(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

using kivo_test::run_kivo;

// Each command line runs as its own process in a new directory. A refusal means status 2 and a
// single line on standard error that names the program.
TEST(Startup, CommandLineMistakesAreRefused)
{
    struct Case {
        std::vector<std::string> args;
    };
    // The outer braces of an element make the Case, the inner ones its vector. A further pair
    // around two literals would build one string from two pointers taken as iterators, so keep the
    // nesting when adding a case.
    const Case cases[] = {{{"--bogus"}}, {{"--scale", "0"}}, {{"--scale", "x"}}, {{"--fullscreen-key", "alt+nokey"}},
                          {{"--data"}}, {{"--keytest=1"}}, {{"--scaling", "wide"}}, {{"--record"}},
                          {{"--record", "/nonexistent-dir/rec.txt"}}};
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kivo_test::kivo_binary()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = kivo_test::run_command(argv, kivo_test::make_temp_dir());
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_NE(run.err.find("kivo: "), std::string::npos);
        // The first newline has to be the last character, which allows one line and no more. An
        // empty stream would pass as well, because npos equals 0 - 1 in size_t, so the search for
        // "kivo: " above is what rules silence out.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    }
    // Without a script, --headless is a mistake by itself, although the option is a known one.
    const auto headless_alone = kivo_test::run_command({kivo_test::kivo_binary(), "--headless"}, kivo_test::make_temp_dir());
    EXPECT_EQ(headless_alone.status, 2);
}

TEST(Startup, MalformedScriptIsRefusedBeforeAnythingStarts)
{
    const auto run = run_kivo("0 shot start\n100 press 30\n200 frobnicate\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("line 3"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(Startup, AScriptThatCannotBeReadOrWouldRunForeverIsRefused)
{
    struct Case {
        const char* what;
        // Puts the thing under test at the given path. The program gets the same name in every
        // case, so what lies there is the only difference.
        std::function<void(const std::string& path)> make;
        std::string complaint;  // a part of the one line
    };
    // Returns a function that writes t later, when the loop calls it. The inner lambda copies the
    // pointer, not the characters, so t has to outlive the case, as the string literals below do.
    const auto text = [](const char* t) { return [t](const std::string& p) { std::ofstream(p) << t; }; };
    const Case cases[] = {
        {"a directory", [](const std::string& p) { fs::create_directory(p); }, "Is a directory"},
        {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, "not a regular file"},
        {"/dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
        {"over 64 MB",
         [](const std::string& p) {
             // The file has to exist before resize_file can lengthen it. The new size is 64 * 2^20
             // + 1 = 67108865 bytes, one more than the limit, and the good first line makes the
             // size the thing to complain about.
             std::ofstream(p) << "0 close\n";
             fs::resize_file(p, (size_t{64} << 20) + 1);
         },
         "larger than 64 MB"},
        {"a line past 10^9 ms", text("0 shot a\n1000000000.001 close\n"), "line 2: time 1000000000.001 is later"},
        {"escape bytes in a bad line", text("0 \x1b[2J close\n"), "line 1: unknown action \\x1B[2J"},
    };
    for (const Case& c : cases) {
        const std::string dir = kivo_test::make_temp_dir();
        c.make(dir + "/script");
        // Opening a FIFO to read can wait for a writer that never comes, and /dev/zero has no end.
        // The 30 s limit is there for a program that tries to read them.
        const auto run = kivo_test::run_command({kivo_test::kivo_binary(), "--headless", "--script", dir + "/script", "--data",
                                                 kivo_test::built_data_dir()},
                                                dir, {.time_limit_ms = 30000});
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(run.out, "") << c.what << ": nothing started";
        EXPECT_NE(run.err.find(c.complaint), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << ": one line";
        // The script's escape byte has to come out as the four characters \x1B, as the expected
        // complaint spells it, so that a script cannot steer the terminal through an error
        // message.
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << c.what << ": no escape reaches the terminal";
    }
}

// Opening a file for output can empty it, so the program has to finish its checks before it
// touches one. Each case has a fault, after which the script and the old file must hold their text
// and no new file may appear.
TEST(Startup, OutputFilesAreOpenedOnlyWhenEverythingElseIsAccepted)
{
    struct Case {
        const char* what;
        // "@" stands for the run's directory, which holds a good script s,
        // a bad one and an old file.
        std::vector<std::string> args;
    };
    // "@/./s" spells the script's path differently, so comparing the strings would miss that both
    // are one file. /dev/full can be opened but fails when written, so here the record must stay
    // untouched until the sound copy has proved writable.
    const Case cases[] = {
        {"the script as the record", {"--script", "@/s", "--record", "@/s"}},
        {"the script as the sound copy", {"--script", "@/s", "--audio-out", "@/./s"}},
        {"one file for the record and the sound copy", {"--script", "@/s", "--record", "@/old", "--audio-out", "@/old"}},
        {"a bad script", {"--script", "@/bad", "--record", "@/old"}},
        {"a bad option after the record", {"--script", "@/s", "--record", "@/old", "--scale", "0"}},
        {"a sound copy that cannot be written", {"--script", "@/s", "--record", "@/old", "--audio-out", "/dev/full"}},
        {"a sound copy in no directory", {"--script", "@/s", "--record", "@/old", "--audio-out", "@/none/a.wav"}},
    };
    for (const Case& c : cases) {
        const std::string dir = kivo_test::make_temp_dir();
        std::ofstream(dir + "/s") << "3000 close\n";
        std::ofstream(dir + "/bad") << "3000 fly\n";
        std::ofstream(dir + "/old") << "an old file\n";
        std::vector<std::string> argv = {kivo_test::kivo_binary(), "--headless", "--data", kivo_test::built_data_dir()};
        // With a directory of /tmp/x, "@/old" becomes "/tmp/x/old". Arguments such as "0" and
        // "/dev/full" pass unchanged.
        for (const std::string& a : c.args) argv.push_back(a[0] == '@' ? dir + a.substr(1) : a);
        const auto run = kivo_test::run_command(argv, dir);
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(read_text(dir + "/s"), "3000 close\n") << c.what;
        EXPECT_EQ(read_text(dir + "/old"), "an old file\n") << c.what;
        // The three files made above and the two that hold the run's output are all that may be
        // there, so even an empty record or sound copy would fail the test.
        EXPECT_EQ(files_in(dir), (std::set<std::string>{"bad", "old", "s", "stderr.txt", "stdout.txt"})) << c.what;
    }
}

}  // namespace

namespace {

using kivo_test::Launch;
using kivo_test::run_command;

// A real-time run in a window of SDL's dummy video driver, its files in `dir`.
kivo_test::Run windowed(const std::string& dir, const Launch& launch, const std::string& data = kivo_test::built_data_dir(),
                        const std::string& script = "")
{
    std::vector<std::string> argv = {kivo_test::kivo_binary(), "--data", data};
    if (!script.empty()) {
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before the program starts.
        std::ofstream(dir + "/script.txt") << script;
        argv.insert(argv.end(), {"--script", dir + "/script.txt", "--shots", dir + "/shots"});
    }
    return run_command(argv, dir, launch);
}

const std::vector<std::string> dummy_drivers = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

TEST(Shutdown, SignalsEndTheProgramThroughTheNormalShutdown)
{
    // Once the program has said that it runs, a signal finds it in the title
    // animation; without the animation, once it has taken a picture of the
    // worm row, in the menu.
    const std::string no_title = kivo_test::copy_of_data();
    // The data are a copy, so removing a file does not disturb the other tests.
    fs::remove(no_title + "/data.004");
    struct Case {
        int signal;
        bool in_title;
    };
    const Case cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGTERM, false}};
    for (const Case& c : cases) {
        const std::string dir = kivo_test::make_temp_dir();
        // Both cases wait for something the program has done, not for a fixed time. The name
        // menu.png comes from the script's "shot menu", and its folder from the --shots option
        // that windowed() adds when there is a script.
        const auto run =
            c.in_title ? windowed(dir, Launch{.env = dummy_drivers, .signal = c.signal, .signal_file = dir + "/stdout.txt",
                                              .signal_text = "that's ok...\n"})
                       : windowed(dir, Launch{.env = dummy_drivers, .signal = c.signal, .signal_file = dir + "/shots/menu.png"},
                                  no_title, "500 shot menu\n");
        SCOPED_TRACE(std::to_string(c.signal) + (c.in_title ? " in the title" : " in the menu"));
        // By default either signal would kill the process outright. Status 0 together with the
        // farewell shows that the program caught it and went through its own ending.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Thanks for playing KIVO\n\n"), std::string::npos) << run.out;
    }
}

TEST(Shutdown, AScriptCloseDuringTheTitleEndsTheProgram)
{
    const auto run = run_kivo("2000 close\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Thanks for playing KIVO\n\n"), std::string::npos);
}

TEST(Shutdown, NoDisplayEndsTheProgramAtTheDisplayCheck)
{
    // SDL has no driver of this name, so no window can be opened. The message of the display check
    // goes to standard output, the reason to standard error, and there is no farewell.
    const auto run = windowed(kivo_test::make_temp_dir(), Launch{.env = {"SDL_VIDEODRIVER=none-such", "SDL_AUDIODRIVER=dummy"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Not a vga/mcga display\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Thanks for playing"), std::string::npos);
    EXPECT_NE(run.err.find("cannot open a window"), std::string::npos) << run.err;
}

// The fatal errors of the front end and the display check end the program
// as they always did, and through the same shutdown as a close: the record
// ends with its close and replays, the sound copy is a whole WAV, and the
// settings are kept.
TEST(Shutdown, AFatalErrorEndsThroughTheShutdownWithItsFilesFinished)
{
    struct Case {
        const char* what;
        std::string failing_malloc;  // the call of malloc that fails in the build that has one, or ""
        bool without_font;           // data.001 missing
        bool window;                 // a window run on a video driver that does not exist
        std::string script;
        int status;
        std::string last_out;  // the last line on standard output
        std::string err;       // the standard error stream begins with it, and holds that line only
        std::string worm_1;    // its line in the kept settings
    };
    // The font's 94 glyphs are the first allocations, then the four worm
    // cards and one picture for each of the six slots.
    const Case cases[] = {
        {"data.001 missing", "", true, false, "20000 close\n", 255, "sounds set up\n",
         "Error opening pcx file data.001\n", "worm 1 off 0 0"},
        {"no memory for a glyph", "10", false, false, "20000 close\n", 255, "sounds set up\n", "malloc failed\n",
         "worm 1 off 0 0"},
        {"no memory for a worm's picture when Space enables it", "104", false, false,
         "8000 press 57\n8100 release 57\n20000 close\n", 255, "AN ERROR HAS OCCURED : malloc failed\n", "",
         "worm 1 on 0 0"},
        {"no display", "", false, true, "", 1, "Not a vga/mcga display\n", "kivo: cannot open a window: ",
         "worm 1 off 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = kivo_test::make_temp_dir();
        // The built data are shared between runs, so a file is removed only from a private copy.
        const std::string data = c.without_font ? kivo_test::copy_of_data() : kivo_test::built_data_dir();
        if (c.without_font) fs::remove(data + "/data.001");
        Launch launch{.time_limit_ms = 60000};
        if (c.window) launch.env = {"SDL_VIDEODRIVER=none-such", "SDL_AUDIODRIVER=dummy"};
        // Appended after the assignment above, which would otherwise wipe it out. Counting calls
        // from 1, the glyphs take 1 to 94, the worm cards 95 to 98 and the slots' pictures 99 to
        // 104, so 10 falls among the glyphs and 104 is the last picture.
        if (!c.failing_malloc.empty()) launch.env.push_back("KIVO_TEST_FAILING_MALLOC=" + c.failing_malloc);
        const std::string program = c.failing_malloc.empty() ? kivo_test::kivo_binary() : KIVO_FAILING_MALLOC_BINARY;
        // The part of the command line that the replay shares is kept apart, without the output
        // files and the script.
        std::vector<std::string> start = {program, "--data", data};
        if (!c.window) start.push_back("--headless");
        std::set<std::string> files = {"kivo.cfg", "out.wav", "rec.txt", "stderr.txt", "stdout.txt"};
        std::vector<std::string> argv = start;
        if (!c.script.empty()) {
            std::ofstream(dir + "/script.txt") << c.script;
            argv.insert(argv.end(), {"--script", dir + "/script.txt"});
            files.insert("script.txt");
        }
        argv.insert(argv.end(),
                    {"--record", dir + "/rec.txt", "--audio-out", dir + "/out.wav", "--config", dir + "/kivo.cfg"});
        const auto run = run_command(argv, dir, launch);

        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.out.ends_with(c.last_out)) << run.out;
        EXPECT_EQ(run.out.find("Thanks for playing"), std::string::npos) << "no farewell";
        EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
        // An empty c.err makes the starts_with check above true for any text, so this count is
        // what asks for silence in that case.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.err.empty() ? 0 : 1) << run.err;

        const std::string recording = read_text(dir + "/rec.txt");
        EXPECT_TRUE(std::regex_search(recording, std::regex("\n[0-9.]+ close\n$"))) << recording;
        kivo_test::Pcm16 pcm;
        EXPECT_TRUE(kivo_test::read_pcm16(dir + "/out.wav", pcm)) << "a WAV whose header tells what it holds";
        const std::string kept = read_text(dir + "/kivo.cfg");
        // The newlines on both sides make this a match of the whole line, so "off 0 0" does not
        // match the start of a longer value.
        EXPECT_NE(kept.find("\n" + c.worm_1 + "\n"), std::string::npos) << kept;
        EXPECT_EQ(files_in(dir), files) << "no temporary file left behind";

        // The replay has the same program, data and environment, failing malloc included, so the
        // record has to lead it to the same error. It runs in a new directory and leaves the first
        // run's files alone.
        std::vector<std::string> replay_argv = start;
        replay_argv.insert(replay_argv.end(), {"--script", dir + "/rec.txt"});
        const auto replay = run_command(replay_argv, kivo_test::make_temp_dir(), launch);
        EXPECT_EQ(replay.status, run.status) << replay.err;
        EXPECT_EQ(replay.out, run.out) << "the replay goes as the run went";
    }
}

}  // namespace
