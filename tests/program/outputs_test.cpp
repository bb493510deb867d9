// SPDX-License-Identifier: GPL-2.0-or-later
// The files the programs write: a failed write is reported with its reason
// and leaves no file that claims to be good, an old file stays until the new
// one is whole, and the ways the game is ended from outside finish them.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/kivo_run.h"
#include "support/wav.h"

namespace fs = std::filesystem;

namespace {

using kivo_test::Launch;

using kivo_test::read_text;

std::set<std::string> files_in(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

// Each "@" in `args` stands for the run's directory `dir`.
std::vector<std::string> in_dir(const std::string& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    for (const std::string& a : args) out.push_back(a[0] == '@' ? dir + a.substr(1) : a);
    return out;
}

kivo_test::Run run_game(const std::string& dir, const std::string& script, const std::vector<std::string>& args, const Launch& launch)
{
    std::ofstream(dir + "/script.txt") << script;
    std::vector<std::string> argv = {kivo_test::kivo_binary(), "--headless", "--script", dir + "/script.txt", "--data",
                                     kivo_test::built_data_dir(), "--shots", dir + "/shots"};
    const std::vector<std::string> more = in_dir(dir, args);
    argv.insert(argv.end(), more.begin(), more.end());
    return kivo_test::run_command(argv, dir, launch);
}

// Taps of a key that the worm row passes over, every 20 ms for eight
// seconds: a long record.
std::string many_taps()
{
    kivo_test::Script s;
    for (int i = 0; i < 400; ++i) s.press(42, 10).release(42, 10);
    return s.text() + std::to_string(s.now_ms() + 1000) + " close\n";
}

TEST(Outputs, AWriteThatFailsIsReportedAndLeavesTheOldFileAsItWas)
{
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> args;  // "@" is the run's directory, which holds an old out.wav and rec.txt
        long size_limit;                // of every file the program writes
        int status;
        std::string err;  // "@" is the run's directory
    };
    const Case cases[] = {
        {"the sound copy past the size limit", "3000 close\n", {"--audio-out", "@/out.wav"}, 20000, 1,
         "kivo: cannot write @/out.wav: File too large\n"},
        {"the record past the size limit", many_taps(), {"--record", "@/rec.txt"}, 4000, 1,
         "kivo: cannot write @/rec.txt: File too large\n"},
        {"a picture past the size limit", "3000 shot title\n4000 close\n", {}, 2000, 1,
         "kivo: cannot write @/shots/title.png: File too large\n"},
        {"the record on /dev/full", "3000 close\n", {"--record", "/dev/full"}, 0, 2,
         "kivo: cannot write /dev/full: No space left on device\n"},
        {"the sound copy on /dev/full", "3000 close\n", {"--audio-out", "/dev/full"}, 0, 2,
         "kivo: cannot write /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = kivo_test::make_temp_dir();
        for (const char* old : {"/out.wav", "/rec.txt"}) std::ofstream(dir + old) << "an old file\n";
        const kivo_test::Run run = run_game(dir, c.script, c.args, {.file_size_limit = c.size_limit});
        EXPECT_EQ(run.status, c.status);
        std::string err = c.err;
        if (const size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, dir);
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(run.out.find("Thanks for playing KIVO\n") != std::string::npos, c.status == 1)
            << "the session itself goes on to its end:\n" << run.out;
        EXPECT_EQ(read_text(dir + "/out.wav"), "an old file\n");
        EXPECT_EQ(read_text(dir + "/rec.txt"), "an old file\n");
        std::set<std::string> left = files_in(dir);
        left.erase("shots");
        EXPECT_EQ(left, (std::set<std::string>{"out.wav", "rec.txt", "script.txt", "stderr.txt", "stdout.txt"}))
            << "no temporary file, no picture left behind";
    }
}

// Mounts a small tmpfs at `dir` and fills it; false when this machine does
// not let the test mount one.
bool mount_full_disk(const std::string& dir, const std::string& keep)
{
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) return false;
    std::ofstream(dir + "/" + keep) << "an old file\n";
    std::ofstream filler(dir + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
    return true;
}

TEST(Outputs, OnAFullDiskTheOldFilesStayAsTheyWere)
{
    const std::string dir = kivo_test::make_temp_dir(), disk = dir + "/disk";
    fs::create_directory(disk);
    if (!mount_full_disk(disk, "SOUND.CFG")) GTEST_SKIP() << "no tmpfs can be mounted here; the size limit stands in for it";
    const kivo_test::Run setup = kivo_test::run_command({KIVO_SETUP, "--card", "4", "--output", disk + "/SOUND.CFG"}, dir);
    EXPECT_EQ(setup.status, 1);
    EXPECT_EQ(setup.err, "kivo-setup: cannot write " + disk + "/SOUND.CFG: No space left on device\n");
    const kivo_test::Run game = run_game(dir, "3000 close\n", {"--record", "@/disk/SOUND.CFG"}, {});
    EXPECT_EQ(game.status, 2);
    EXPECT_EQ(game.err, "kivo: cannot write " + disk + "/SOUND.CFG: No space left on device\n");
    EXPECT_EQ(read_text(disk + "/SOUND.CFG"), "an old file\n");
    EXPECT_EQ(files_in(disk), (std::set<std::string>{"SOUND.CFG", "filler"}));
    umount2(disk.c_str(), MNT_DETACH);
}

// A session in a window of SDL's dummy drivers that starts a match and
// closes itself at 16 s, with a record and a sound copy.
struct Session {
    const char* what;
    int signal;  // sent at `at_ms` of the session's clock, or 0
    int at_ms;
    bool closed_output;  // standard output a pipe that nobody reads
    std::string dir = kivo_test::make_temp_dir();
    std::string shots = kivo_test::make_temp_dir();
    int pid = 0;
};

// The moments of the signals: in the title, in the menu, in a round. The
// script takes a picture at each, which tells when the session's clock is
// there, however loaded the machine.
constexpr int signal_moments_ms[] = {1500, 8500, 13500};

std::string shot_at(int ms)
{
    return "at" + std::to_string(ms);
}

std::string match_then_close()
{
    kivo_test::Script s;
    s.start_match(2);
    std::string text = s.text();
    for (const int ms : signal_moments_ms) text += std::to_string(ms) + " shot " + shot_at(ms) + "\n";
    return text + "16000 close\n";
}

void start(Session& s)
{
    std::ofstream(s.dir + "/script.txt") << match_then_close();
    s.pid = kivo_test::start_command({kivo_test::kivo_binary(), "--data", kivo_test::built_data_dir(), "--script",
                                      s.dir + "/script.txt", "--shots", s.shots, "--record", s.dir + "/rec.txt",
                                      "--audio-out", s.dir + "/out.wav"},
                                     s.dir,
                                     {.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                                      .closed_output = s.closed_output});
}

TEST(Outputs, SignalsAndAClosedOutputEndTheSessionWithItsFilesFinished)
{
    Session sessions[] = {
        {"SIGHUP in the title", SIGHUP, 1500, false},   {"SIGHUP in the menu", SIGHUP, 8500, false},
        {"SIGHUP in a round", SIGHUP, 13500, false},    {"SIGPIPE in the title", SIGPIPE, 1500, false},
        {"SIGPIPE in the menu", SIGPIPE, 8500, false},  {"SIGPIPE in a round", SIGPIPE, 13500, false},
        {"a closed standard output", 0, 0, true},
    };
    // All at once, the signals each at its moment.
    for (Session& s : sessions) start(s);
    std::vector<Session*> by_time;
    for (Session& s : sessions)
        if (s.signal) by_time.push_back(&s);
    std::sort(by_time.begin(), by_time.end(), [](const Session* a, const Session* b) { return a->at_ms < b->at_ms; });
    for (const Session* s : by_time) {
        EXPECT_TRUE(kivo_test::wait_for_file(s->pid, s->shots + "/" + shot_at(s->at_ms) + ".png")) << s->what;
        kill(s->pid, s->signal);
    }
    for (Session& s : sessions) {
        SCOPED_TRACE(s.what);
        const kivo_test::Run run = kivo_test::finish_command(s.pid, s.dir);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        if (!s.closed_output) {
            EXPECT_NE(run.out.find("Thanks for playing KIVO\n\n"), std::string::npos) << run.out;
        }
        kivo_test::Pcm16 pcm;
        EXPECT_TRUE(kivo_test::read_pcm16(s.dir + "/out.wav", pcm)) << "a WAV whose header tells what it holds";
        const std::string recording = read_text(s.dir + "/rec.txt");
        EXPECT_TRUE(std::regex_search(recording, std::regex("\n[0-9.]+ close\n$"))) << "it ends with the close";
        if (s.signal != SIGHUP) {
            EXPECT_TRUE(recording.ends_with("\n16000 close\n")) << "the session goes on to its own end";
        }
        // SDL's dummy device keeps its own time, which falls well behind the
        // real clock on a busy machine; a copy that stopped at the signal or
        // at the first failed console line would hold far less.
        const int end_ms = s.signal == SIGHUP ? s.at_ms : 16000;
        EXPECT_GE(pcm.s.size(), static_cast<size_t>(pcm.rate) * end_ms / 2000) << "the sound up to the end";
        const kivo_test::Run replay = kivo_test::run_kivo(recording);
        EXPECT_EQ(replay.status, 0) << replay.err;
        if (!s.closed_output) {
            EXPECT_EQ(replay.out, run.out) << "the replay goes as the session went";
        }
        std::set<std::string> expected = {"out.wav", "rec.txt", "script.txt", "stderr.txt"};
        if (!s.closed_output) expected.insert("stdout.txt");
        EXPECT_EQ(files_in(s.dir), expected) << "no temporary file left behind";
    }
}

}  // namespace
