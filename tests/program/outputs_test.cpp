// SPDX-License-Identifier: GPL-2.0-or-later
// The files the programs write: a failed write is reported with its reason
// and leaves no file that claims to be good, an old file stays until the new
// one is whole, and the ways the game is ended from outside finish them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// `runner` goes before the program on the command line.
kivo_test::Run run_game(const std::string& dir, const std::string& script, const std::vector<std::string>& args,
                        const Launch& launch, const std::vector<std::string>& runner = {})
{
    std::ofstream(dir + "/script.txt") << script;
    std::vector<std::string> argv = runner;
    argv.insert(argv.end(), {kivo_test::kivo_binary(), "--headless", "--script", dir + "/script.txt", "--data",
                             kivo_test::built_data_dir(), "--shots", dir + "/shots"});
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

// A line of the present log: the retrace's program time, the real time, the
// time on the monotonic clock, the digest of the screen's pixels.
struct Presented {
    int64_t program_us, real_us, monotonic_us;
    std::string digest;
};

TEST(Outputs, ThePresentLogTellsWhenEachPictureWasShownAndWhetherItsPixelsChanged)
{
    // On the worm row the cursor's colour pulses with every pass; Right moves
    // the cursor to worm 1 at 9 s, Left back to worm 0 at 9.6 s.
    const std::string dir = kivo_test::make_temp_dir();
    std::ofstream(dir + "/script.txt") << "9000 press 205\n9050 release 205\n9600 press 203\n9650 release 203\n"
                                          "10200 close\n";
    const int64_t started_us = kivo_test::monotonic_us();
    const kivo_test::Run run = kivo_test::run_command(
        {kivo_test::kivo_binary(), "--data", kivo_test::built_data_dir(), "--script", dir + "/script.txt"}, dir,
        {.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "KIVO_PRESENT_LOG=" + dir + "/presents.txt"}});
    const int64_t ended_us = kivo_test::monotonic_us();
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<Presented> log;
    std::istringstream lines(read_text(dir + "/presents.txt"));
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(std::regex_match(line, std::regex("[0-9]+ [0-9]+ [0-9]+ [0-9a-f]{16}")));
        std::istringstream fields(line);
        Presented p;
        fields >> p.program_us >> p.real_us >> p.monotonic_us >> p.digest;
        EXPECT_GE(p.monotonic_us, log.empty() ? started_us : log.back().monotonic_us) << "the system's monotonic clock";
        EXPECT_LE(p.monotonic_us, ended_us);
        log.push_back(p);
    }
    // The pictures of the worm row from 8.5 s on, each run of one digest with
    // the program time of its first picture and how many pictures it held.
    struct Stretch {
        std::string digest;
        int64_t from_us;
        int pictures;
    };
    std::vector<Stretch> runs;
    for (const Presented& p : log) {
        if (p.program_us < 8500000) continue;
        if (runs.empty() || runs.back().digest != p.digest) runs.push_back({p.digest, p.program_us, 0});
        ++runs.back().pictures;
    }
    ASSERT_EQ(runs.size(), 3u) << "a change of the digest for each move of the cursor, and none for the pulse";
    EXPECT_EQ(runs[0].digest, runs[2].digest) << "the cursor back where it was: the same pixels";
    EXPECT_GT(runs[0].pictures, 1) << "pictures only recoloured keep their digest";
    EXPECT_GE(runs[1].from_us, 9000000);
    EXPECT_LE(runs[1].from_us, 9100000) << "the first picture after the press shows it";
    EXPECT_GE(runs[2].from_us, 9600000);
    EXPECT_LE(runs[2].from_us, 9700000);
}

// Links to a file of the user's (home/precious.txt) in a folder of the run's
// directory, made and owned as each case says.
// Another user than the one who runs the tests, and a third one.
const uid_t other_user = geteuid() == 65534 ? 65533 : 65534;
constexpr uid_t third_user = 65532;
const std::string precious = "precious\n";

struct LinkCase {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool chained;  // the link leads through another one, planted.txt, of another user
    bool followed;
};

// Makes `path` a folder of `mode` and owner `owner`; false when this user may
// not give it away.
bool make_folder(const std::string& path, mode_t mode, uid_t owner)
{
    fs::create_directories(path);
    return chmod(path.c_str(), mode) == 0 && (owner == geteuid() || lchown(path.c_str(), owner, owner) == 0);
}

bool make_link(const std::string& link, const std::string& to, uid_t owner)
{
    fs::create_symlink(to, link);
    return owner == geteuid() || lchown(link.c_str(), owner, owner) == 0;
}

// The home folder with the precious file and the folder `shared` with the
// case's link `name` in it; false when this user cannot make them.
bool plant(const std::string& dir, const LinkCase& c, const std::string& name, uid_t home_owner)
{
    const std::string home = dir + "/home", shared = dir + "/shared";
    fs::create_directory(home);
    std::ofstream(home + "/precious.txt") << precious;
    if (lchown(home.c_str(), home_owner, home_owner) != 0 && home_owner != geteuid()) return false;
    if (lchown((home + "/precious.txt").c_str(), home_owner, home_owner) != 0 && home_owner != geteuid()) return false;
    if (!make_folder(shared, c.folder_mode, c.folder_owner)) return false;
    if (!c.chained) return make_link(shared + "/" + name, home + "/precious.txt", c.link_owner);
    return make_link(shared + "/planted.txt", home + "/precious.txt", other_user) &&
           make_link(shared + "/" + name, "planted.txt", c.link_owner);
}

// What a writer of `target` left: the run refused it with one line and left
// the precious file and the links as they were, or followed the link,
// which stays, and gave the file new content. Neither leaves a temporary file.
void check_link_outcome(const kivo_test::Run& run, const std::string& dir, const std::string& target, bool followed,
                        const std::string& refusal)
{
    if (followed) {
        EXPECT_EQ(run.err, "");
        EXPECT_NE(read_text(dir + "/home/precious.txt"), precious);
    } else {
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(read_text(dir + "/home/precious.txt"), precious);
    }
    EXPECT_TRUE(fs::is_symlink(target)) << "the link stays a link";
    EXPECT_EQ(files_in(dir + "/home"), std::set<std::string>{"precious.txt"}) << "no temporary file";
    for (const auto& entry : fs::directory_iterator(dir + "/shared")) EXPECT_TRUE(entry.is_symlink()) << entry.path();
}

std::string refusal(const std::string& program, const std::string& target, const std::string& through = "")
{
    return program + ": cannot write " + target + ": not following " + (through.empty() ? "" : through + ", ") +
           "another user's link in a sticky folder that anyone may write to\n";
}

TEST(Outputs, ALinkIsFollowedUnlessAnotherUserPlantedItInASharedFolder)
{
    const uid_t me = geteuid();
    const LinkCase cases[] = {
        {"another user's link in a sticky folder anyone may write to", 01777, me, other_user, false, false},
        {"the user's own link there, which leads through another user's", 01777, me, me, true, false},
        {"the user's own link there", 01777, me, me, false, true},
        {"the folder owner's link there", 01777, other_user, other_user, false, true},
        {"another user's link in a folder anyone may write to, not sticky", 0777, me, other_user, false, true},
        {"another user's link in a sticky folder that only its owner may write to", 01755, me, other_user, false, true},
    };
    bool all_made = true;
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = kivo_test::make_temp_dir(), target = dir + "/shared/rec.txt";
        if (!plant(dir, c, "rec.txt", me)) {
            all_made = false;
            continue;
        }
        const kivo_test::Run run = run_game(dir, "3000 close\n", {"--record", target}, {});
        EXPECT_EQ(run.status, c.followed ? 0 : 2);
        check_link_outcome(run, dir, target, c.followed,
                           refusal("kivo", target, c.chained ? dir + "/shared/planted.txt" : ""));
        if (c.followed) {
            EXPECT_TRUE(read_text(dir + "/home/precious.txt").starts_with("# A KIVO session recorded by kivo"));
        }
    }
    if (!all_made) GTEST_SKIP() << "another user's files can be made only by root; the user's own cases ran";
}

TEST(Outputs, EveryWriterRefusesAPlantedLinkAndFollowsTheUsersOwn)
{
    struct Writer {
        const char* what;
        std::string name;  // of the link in the shared folder
        std::function<kivo_test::Run(const std::string& dir)> run;
        std::string program;
        int refused_status;
    };
    const auto game = [](const std::string& script, const std::vector<std::string>& args) {
        return [=](const std::string& dir) { return run_game(dir, script, args, {}); };
    };
    const Writer writers[] = {
        {"the record", "rec.txt", game("3000 close\n", {"--record", "@/shared/rec.txt"}), "kivo", 2},
        {"the sound copy", "out.wav", game("3000 close\n", {"--audio-out", "@/shared/out.wav"}), "kivo", 2},
        {"a picture of the screen", "title.png", game("3000 shot title\n4000 close\n", {"--shots", "@/shared"}), "kivo",
         1},
        {"kivo-setup", "SOUND.CFG",
         [](const std::string& dir) {
             return kivo_test::run_command({KIVO_SETUP, "--card", "4", "--output", dir + "/shared/SOUND.CFG"}, dir);
         },
         "kivo-setup", 1},
        {"kivo-mkdata", "data.001",
         [](const std::string& dir) { return kivo_test::run_command({KIVO_MKDATA, dir + "/shared"}, dir); },
         "kivo-mkdata", 1},
    };
    const uid_t me = geteuid();
    const LinkCase planted = {"planted", 01777, me, other_user, false, false};
    const LinkCase own = {"own", 01777, me, me, false, true};
    bool all_made = true;
    for (const Writer& w : writers)
        for (const LinkCase* c : {&planted, &own}) {
            SCOPED_TRACE(std::string(w.what) + ", the link " + c->what);
            const std::string dir = kivo_test::make_temp_dir(), target = dir + "/shared/" + w.name;
            if (!plant(dir, *c, w.name, me)) {
                all_made = false;
                continue;
            }
            const kivo_test::Run run = w.run(dir);
            EXPECT_EQ(run.status, c->followed ? 0 : w.refused_status);
            if (w.refused_status == 1 && w.program == "kivo") {
                EXPECT_NE(run.out.find("Thanks for playing KIVO\n"), std::string::npos) << "the game goes on";
            }
            // kivo-mkdata writes the rest of the data set beside the link it follows.
            if (w.program == "kivo-mkdata" && c->followed) continue;
            check_link_outcome(run, dir, target, c->followed, refusal(w.program, target));
        }
    if (!all_made) GTEST_SKIP() << "another user's link can be made only by root; the user's own cases ran";
}

// The same rule for a user who is not root, where this machine lets the test
// run the game as one.
TEST(Outputs, AnotherUsersLinkIsRefusedToAUserWhoIsNotRoot)
{
    if (geteuid() != 0) GTEST_SKIP() << "this user is not root; the tests above ran as one who is not";
    const std::vector<std::string> as_user = {"setpriv", "--reuid=" + std::to_string(other_user),
                                              "--regid=" + std::to_string(other_user), "--clear-groups", "--"};
    const LinkCase cases[] = {
        {"planted by a third user", 01777, 0, third_user, false, false},
        {"the user's own", 01777, 0, other_user, false, true},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = kivo_test::make_temp_dir(), target = dir + "/shared/rec.txt";
        chmod(dir.c_str(), 0755);
        const kivo_test::Run probe = run_game(dir, "100 close\n", {}, {}, as_user);
        if (probe.status != 0) GTEST_SKIP() << "the game cannot run as user " << other_user << " here: " << probe.err;
        ASSERT_TRUE(plant(dir, c, "rec.txt", other_user));
        const kivo_test::Run run = run_game(dir, "3000 close\n", {"--record", target}, {}, as_user);
        EXPECT_EQ(run.status, c.followed ? 0 : 2);
        check_link_outcome(run, dir, target, c.followed, refusal("kivo", target));
    }
}

}  // namespace
