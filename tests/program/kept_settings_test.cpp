// SPDX-License-Identifier: GPL-2.0-or-later
// The settings kept from one run to the next, in the real program: where
// they are kept, which runs keep them, files that cannot be trusted, and
// replays of runs that started from them.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/fixtures.h"
#include "support/kivo_run.h"
#include "support/screen_text.h"

namespace {

namespace fs = std::filesystem;
using kivo_test::Launch;
using kivo_test::Picture;
using kivo_test::Script;

using kivo_test::read_text;

void write_text(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Worms 1 and 2 on A/D and J/L, speed frantic.
const std::string two_worms =
    "kivo-settings 1\n"
    "worm 1 on 30 32\nworm 2 on 36 38\nworm 3 off 0 0\nworm 4 off 0 0\nworm 5 off 0 0\nworm 6 off 0 0\n"
    "hole-points none\nspeed frantic\ngap-spacing normal\ngap-size normal\n";

// A headless run whose own config directory is `home`.
kivo_test::Run run_at_home(const std::string& script, const std::string& home, const std::vector<std::string>& args = {})
{
    return kivo_test::run_kivo(script, args, "", Launch{.env = {"XDG_CONFIG_HOME=" + home}});
}

Picture shot_of(const kivo_test::Run& run, const std::string& name)
{
    Picture p;
    EXPECT_TRUE(run.shot(name, p)) << name << ": " << run.err;
    return p;
}

// The worm row as it first opens with no settings kept.
const Picture& default_worm_row()
{
    static const Picture p = shot_of(kivo_test::run_kivo(Script().shot("first").tap(1).text()), "first");
    return p;
}

int lines_of(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(KeptSettings, AMatchStartKeepsThemAndTheNextRunStartsFromThem)
{
    const std::string dir = kivo_test::make_temp_dir();
    const std::string file = dir + "/kivo.cfg";
    // Worm 0 on A/D, worm 1 on J/L, the cursor back on worm 0; then hole
    // points one and speed frantic in the options, and "Go worms!". The
    // program, in a window of its own pace, is killed in the match once the
    // file is there: what the match start kept is all. Without the title
    // animation the worm row comes at once.
    const std::string data = kivo_test::copy_of_data();
    fs::remove(data + "/data.004");
    Script set(0);
    set.enable_worms(2).tap(203).shot("set");
    set.tap(208).tap(208).tap(28).tap(28).tap(208).tap(28).tap(200).tap(200).tap(28).tap(200).tap(28);
    std::ofstream(dir + "/script.txt") << set.text();
    const auto first = kivo_test::run_command(
        {kivo_test::kivo_binary(), "--data", data, "--script", dir + "/script.txt", "--shots", dir + "/shots",
         "--config", file},
        dir, Launch{.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, .signal = SIGKILL, .signal_file = file});
    ASSERT_EQ(first.status, 128 + SIGKILL) << first.err;
    const std::string kept = read_text(file);
    for (const char* line : {"\nkivo-settings 1\n", "\nworm 1 on 30 32  # A, D\n", "\nworm 2 on 36 38  # J, L\n",
                             "\nworm 3 off 0 0\n", "\nhole-points one\n", "\nspeed frantic\n", "\ngap-size normal\n"})
        EXPECT_NE(kept.find(line), std::string::npos) << line << " in:\n" << kept;

    const auto second = kivo_test::run_kivo(Script().shot("restored").tap(208).tap(208).tap(28).shot("options").text(),
                                            {"--config", file});
    EXPECT_EQ(shot_of(second, "restored").pixels, shot_of(first, "set").pixels);
    const Picture options = shot_of(second, "options");
    EXPECT_TRUE(kivo_test::shows_centred(options, "hole points : one", 364, 15));
    EXPECT_TRUE(kivo_test::shows_centred(options, "speed : frantic", 384));
    EXPECT_EQ(read_text(file), kept);
}

TEST(KeptSettings, ComputerLevelsAreKeptAndTheNextRunShowsThem)
{
    const std::string file = kivo_test::make_temp_dir() + "/kivo.cfg";
    // Worm 1 handed to the computer and raised to level 5, worm 2 lowered to
    // level 1, both disabled again; Esc leaves without a match.
    Script set;
    set.tap(46).tap(12).tap(78).tap(12).tap(57).tap(205).tap(46).tap(53).tap(74).tap(57).tap(1);
    const auto first = kivo_test::run_kivo(set.text(), {"--config", file});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string kept = read_text(file);
    for (const char* line : {"\nworm 1 off 0 0 computer\nworm 1 computer-level 5\n",
                             "\nworm 2 off 0 0 computer\nworm 2 computer-level 1\n", "\nworm 3 off 0 0\nworm 4 "})
        EXPECT_NE(kept.find(line), std::string::npos) << line << " in:\n" << kept;

    const auto second = kivo_test::run_kivo(Script().shot("restored").tap(1).text(), {"--config", file});
    EXPECT_EQ(second.err, "");
    const Picture restored = shot_of(second, "restored");
    EXPECT_TRUE(kivo_test::shows_text(restored, "CPU 5", 52, 148));
    EXPECT_TRUE(kivo_test::shows_text(restored, "CPU 1", 52 + 89, 148));
    EXPECT_EQ(read_text(file), kept);
}

TEST(KeptSettings, TheEndOfTheGameKeepsThemToo)
{
    const std::string file = kivo_test::make_temp_dir() + "/kivo.cfg";
    // Keys for worm 0, which stays off, then Esc: no match is played.
    const auto run = kivo_test::run_kivo(Script().tap(28).tap(30).tap(32).tap(1).text(), {"--config", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(read_text(file).find("\nworm 1 off 30 32  # A, D\n"), std::string::npos) << read_text(file);
}

TEST(KeptSettings, AFileThatIsNotKivosSettingsIsReportedAndLeftAsItIs)
{
    struct Case {
        const char* what;
        std::string text;  // empty: a directory
        const char* why;
    };
    const Case cases[] = {
        {"no version line", two_worms.substr(16), "(line 1: not kivo's settings)"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "(line 1: not kivo's settings)"},
        {"too long", two_worms + std::string(5000, '#'), "(longer than 4096 bytes)"},
        {"directory", "", "(a directory)"},
    };
    for (const Case& c : cases) {
        const std::string file = kivo_test::make_temp_dir() + "/kivo.cfg";
        if (c.text.empty()) fs::create_directory(file);
        else write_text(file, c.text);
        const auto run = kivo_test::run_kivo(Script().shot("first").tap(1).text(), {"--config", file});
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.err, "kivo: the settings in " + file + " are not used " + c.why + "; the file is left as it is\n")
            << c.what;
        EXPECT_EQ(shot_of(run, "first").pixels, default_worm_row().pixels) << c.what << ": the game starts from the defaults";
        if (c.text.empty()) EXPECT_TRUE(fs::is_directory(file)) << c.what;
        else EXPECT_EQ(read_text(file), c.text) << c.what;
    }
}

// A file with lines missing, lines of a newer version or lines that cannot
// be trusted: the game starts from what can be trusted, says in one line
// which lines it does not use, keeps the newer version's lines when it
// writes the file, and starts cleanly from that file the next time.
TEST(KeptSettings, AFileIsUsedAsFarAsItCanBeTrusted)
{
    const std::string worm_1 = "kivo-settings 1\nworm 1 on 30 32\n";
    struct Case {
        const char* what;
        std::string text;
        std::string same_as;  // a file that the worm row starts the same from
        std::string why;      // the lines that are not used
    };
    const Case cases[] = {
        {"lines missing", "kivo-settings 1\nworm 2 on 36 38\nworm 1 on 30 32\n", two_worms, ""},
        {"newer", std::regex_replace(two_worms, std::regex("kivo-settings 1\n"), "kivo-settings 2\n") +
                      "worm 1 level 4\nsound-volume 7  # loud\n",
         two_worms, ""},
        {"unknown key", std::regex_replace(two_worms, std::regex("36 38"), "36 999"), worm_1,
         "line 3 (no key has the code 999)"},
        {"worm 9 and speed twice", two_worms + "worm 9 on 1 2\nspeed slow\n", two_worms,
         "line 12 (a worm line is: worm 1 to 6, on or off, two key codes, and computer for a computer worm); "
         "line 13 (speed twice)"},
    };
    const std::string script = Script().shot("first").tap(1).text();
    for (const Case& c : cases) {
        const std::string dir = kivo_test::make_temp_dir();
        write_text(dir + "/same.cfg", c.same_as);
        write_text(dir + "/kivo.cfg", c.text);
        const auto reference = kivo_test::run_kivo(script, {"--config", dir + "/same.cfg"});
        const auto run = kivo_test::run_kivo(script, {"--config", dir + "/kivo.cfg"});
        EXPECT_EQ(run.status, 0) << c.what;
        const std::string told = "kivo: some of the settings in " + dir + "/kivo.cfg are not used: " + c.why + "\n";
        EXPECT_EQ(run.err, c.why.empty() ? "" : told) << c.what;
        EXPECT_EQ(shot_of(run, "first").pixels, shot_of(reference, "first").pixels) << c.what;
        const std::string kept = read_text(dir + "/kivo.cfg");
        if (c.text.find("sound-volume") != std::string::npos) {
            EXPECT_NE(kept.find("\nkivo-settings 2\n"), std::string::npos) << kept;
            EXPECT_EQ(kept.substr(kept.find("\nworm 1 level")), "\nworm 1 level 4\nsound-volume 7  # loud\n") << kept;
        }
        const auto next = kivo_test::run_kivo(script, {"--config", dir + "/kivo.cfg"});
        EXPECT_EQ(next.err, "") << c.what << ": the file written reads cleanly";
        EXPECT_EQ(shot_of(next, "first").pixels, shot_of(reference, "first").pixels) << c.what;
        EXPECT_EQ(read_text(dir + "/kivo.cfg"), kept) << c.what;
    }
}

TEST(KeptSettings, HeadlessRunsUseNoneUnlessConfigIsGiven)
{
    const std::string home = kivo_test::make_temp_dir();
    const std::string own = home + "/kivo/kivo.cfg";
    write_text(own, two_worms);
    const auto run = run_at_home(Script().shot("first").tap(1).text(), home);
    EXPECT_EQ(shot_of(run, "first").pixels, default_worm_row().pixels) << "the user's own settings are not read";
    EXPECT_EQ(read_text(own), two_worms) << "nor written";
    EXPECT_EQ(run.err, "");

    const std::string empty_home = kivo_test::make_temp_dir();
    run_at_home(Script().tap(28).tap(30).tap(32).tap(1).text(), empty_home);
    EXPECT_FALSE(fs::exists(empty_home + "/kivo")) << "nothing is written";

    // --defaults reads nothing even when a file is named.
    const auto defaults = run_at_home(Script().shot("first").tap(28).tap(30).tap(32).tap(1).text(), home,
                                      {"--config", own, "--defaults"});
    EXPECT_EQ(shot_of(defaults, "first").pixels, default_worm_row().pixels);
    EXPECT_EQ(read_text(own), two_worms) << "nor writes it";
}

// A window run of SDL's dummy video driver, closed by a signal in the title:
// the signal goes once the program has started and said so.
kivo_test::Run window_run(const std::vector<std::string>& env, const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv = {kivo_test::kivo_binary(), "--data", kivo_test::built_data_dir()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> all_env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    all_env.insert(all_env.end(), env.begin(), env.end());
    const std::string dir = kivo_test::make_temp_dir();
    return kivo_test::run_command(argv, dir,
                                  Launch{.env = all_env, .signal = SIGTERM, .signal_file = dir + "/stdout.txt",
                                         .signal_text = "that's ok...\n"});
}

TEST(KeptSettings, AWindowRunKeepsThemInTheUsersOwnDirectory)
{
    const std::string config_home = kivo_test::make_temp_dir(), home = kivo_test::make_temp_dir();
    const auto run = window_run({"XDG_CONFIG_HOME=" + config_home});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(read_text(config_home + "/kivo/kivo.cfg").find("\nkivo-settings 1\n"), std::string::npos);
    window_run({"XDG_CONFIG_HOME=", "HOME=" + home});
    EXPECT_TRUE(fs::is_regular_file(home + "/.config/kivo/kivo.cfg")) << "without XDG_CONFIG_HOME, under ~/.config";
    EXPECT_EQ(fs::status(home + "/.config/kivo/kivo.cfg").permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << "the user's alone";

    // The window run reads its file: one that is no settings is reported. With
    // --defaults it is neither read nor written.
    const std::string damaged = config_home + "/kivo/kivo.cfg";
    write_text(damaged, "worm 9\n");
    const auto reported = window_run({"XDG_CONFIG_HOME=" + config_home});
    EXPECT_NE(reported.err.find("kivo: the settings in " + damaged + " are not used (line 1: "), std::string::npos)
        << reported.err;
    const auto fresh = window_run({"XDG_CONFIG_HOME=" + config_home}, {"--defaults"});
    EXPECT_EQ(fresh.err.find("kivo: the settings"), std::string::npos) << fresh.err;
    EXPECT_EQ(read_text(damaged), "worm 9\n");
    const std::string none_yet = kivo_test::make_temp_dir();
    window_run({"XDG_CONFIG_HOME=" + none_yet}, {"--defaults"});
    EXPECT_FALSE(fs::exists(none_yet + "/kivo"));
}

TEST(KeptSettings, AWindowRunWithNoPlaceForThemSaysOnceThatItKeepsNone)
{
    const std::string says = "kivo: the settings are not kept: neither HOME nor an absolute XDG_CONFIG_HOME is set\n";
    for (const char* config_home : {"XDG_CONFIG_HOME=", "XDG_CONFIG_HOME=relative"}) {
        const auto run = window_run({config_home, "HOME="});
        EXPECT_EQ(run.status, 0) << run.err;
        const size_t at = run.err.find(says);
        EXPECT_NE(at, std::string::npos) << config_home << ": " << run.err;
        EXPECT_EQ(run.err.find(says, at + 1), std::string::npos) << config_home << ": once";
        EXPECT_FALSE(fs::exists(run.dir + "/relative")) << config_home;
    }
    const auto defaults = window_run({"XDG_CONFIG_HOME=", "HOME="}, {"--defaults"});
    EXPECT_EQ(defaults.err.find("kivo: the settings"), std::string::npos) << "--defaults keeps none anyway";
}

// The settings file and a record that kivo 1.0.0 wrote (see
// unit/settings_test.cpp): a run from either starts where setting the same
// by hand does, and the file is left as it was, as nothing changed.
TEST(KeptSettings, TheFilesAndRecordsOfKivo100StartTheSame)
{
    // Worms 1 to 3 on, worm 4 off on Q/E, worm 5 the computer's with V/N, the
    // cursor back on worm 1; then the options as the fixtures have them, the
    // cursor back on hole points, where the record's picture has it.
    Script by_hand;
    by_hand.enable_worms(3).tap(205).tap(28).tap(16).tap(18).tap(205).tap(28).tap(47).tap(49).tap(46);
    for (int i = 0; i < 4; ++i) by_hand.tap(203);
    by_hand.shot("row").tap(208).tap(208).tap(28).tap(28).tap(208).tap(28).tap(208).tap(28).tap(208).tap(28).tap(28);
    by_hand.tap(200).tap(200).tap(200).shot("options").tap(1);
    const auto reference = kivo_test::run_kivo(by_hand.text());

    const std::string record = read_text(kivo_test::fixture("kivo-1.0.0-record.txt"));
    ASSERT_NE(record.find("\n0 settings worm 5 on 47 49 computer  # V, N\n"), std::string::npos) << record;
    const auto replay = run_at_home(record, kivo_test::make_temp_dir());
    EXPECT_EQ(replay.err, "");

    const std::string file = kivo_test::make_temp_dir() + "/kivo.cfg";
    const std::string old_file = read_text(kivo_test::fixture("kivo-1.0.0.cfg"));
    write_text(file, old_file);
    const auto from_file = kivo_test::run_kivo(std::regex_replace(record, std::regex("0 settings [^\n]*\n"), ""),
                                               {"--config", file});
    EXPECT_EQ(from_file.err, "");
    EXPECT_EQ(read_text(file), old_file);

    for (const char* name : {"row", "options"}) {
        EXPECT_EQ(shot_of(replay, name).pixels, shot_of(reference, name).pixels) << name;
        EXPECT_EQ(shot_of(from_file, name).pixels, shot_of(reference, name).pixels) << name;
    }
}

TEST(KeptSettings, ARunFromKeptSettingsReplaysFromItsRecording)
{
    const std::string dir = kivo_test::make_temp_dir();
    write_text(dir + "/kivo.cfg", two_worms);
    // "Go worms!" with the kept worms; worm 1 turns in the first round.
    Script s;
    s.tap(208).tap(28).wait(2500).press(38).release(38, 700);
    for (int i = 0; i < 4; ++i) s.shot("s" + std::to_string(i), 1500);
    const auto original = kivo_test::run_kivo(s.text(), {"--config", dir + "/kivo.cfg", "--record", dir + "/rec.txt"});
    ASSERT_EQ(original.status, 0) << original.err;
    const std::string recording = read_text(dir + "/rec.txt");
    EXPECT_NE(recording.find("\n0 settings worm 2 on 36 38\n"), std::string::npos) << recording;

    const auto replay = run_at_home(recording, kivo_test::make_temp_dir());
    const auto without = run_at_home(std::regex_replace(recording, std::regex("0 settings [^\n]*\n"), ""),
                                     kivo_test::make_temp_dir());
    EXPECT_EQ(replay.out, original.out);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "s" + std::to_string(i);
        EXPECT_EQ(shot_of(replay, name).pixels, shot_of(original, name).pixels) << name;
    }
    EXPECT_NE(shot_of(without, "s3").pixels, shot_of(original, "s3").pixels) << "the replay started from the settings";
}

TEST(KeptSettings, AFileThatCannotBeWrittenIsReportedOnce)
{
    const std::string dir = kivo_test::make_temp_dir();
    write_text(dir + "/file", "not a directory\n");
    const std::string file = dir + "/file/kivo.cfg";
    // Kept at the start of a match and at the end.
    Script s;
    s.start_match(2).wait(3000);
    const auto run = kivo_test::run_kivo(s.text(), {"--config", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.rfind("kivo: the settings are not kept: cannot write " + file + ": ", 0), 0u) << run.err;
    EXPECT_EQ(lines_of(run.err), 1) << run.err;
    EXPECT_NE(run.out.find("Thanks for playing KIVO"), std::string::npos);
}

}  // namespace
