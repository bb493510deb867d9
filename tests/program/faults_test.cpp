// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of damaged, missing and odd data files, on the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/kivo_run.h"
#include "support/score_panel.h"
#include "support/screen_text.h"
#include "support/wav.h"

namespace fs = std::filesystem;

namespace {

using kivo_test::Picture;
using kivo_test::Script;

// Damages one data file at a time in a fresh copy of the data, plays the same scripted match on
// the real program and compares what it shows, prints and sounds with a table of outcomes. The
// tests pair each file with the kinds of damage; check_run does the work for one pair, taking its
// outcome from expected and its script from a_match. Kinds that keep a file from being opened
// share one outcome, while an empty or cut file may have its own.
enum class Damage { Missing, Empty, Truncated, Directory, NoPermission, Fifo, Endless };

const char* name_of(Damage d)
{
    switch (d) {
    case Damage::Missing: return "missing";
    case Damage::Empty: return "empty";
    case Damage::Truncated: return "cut to half its size";
    case Damage::Directory: return "a directory in its place";
    case Damage::NoPermission: return "not readable (chmod 000)";
    case Damage::Fifo: return "a FIFO that nobody writes";
    case Damage::Endless: return "a link to /dev/zero";
    }
    return "";
}

void damage(const std::string& path, Damage d)
{
    switch (d) {
    case Damage::Missing: fs::remove(path); break;
    case Damage::Empty: fs::resize_file(path, 0); break;
    case Damage::Truncated: fs::resize_file(path, fs::file_size(path) / 2); break;
    case Damage::Directory:
        fs::remove(path);
        fs::create_directory(path);
        break;
    case Damage::NoPermission: chmod(path.c_str(), 0); break;
    // Opening a FIFO to read normally blocks until a writer comes, so a program that just opens
    // the file would hang here.
    case Damage::Fifo:
        fs::remove(path);
        mkfifo(path.c_str(), 0644);
        break;
    // /dev/zero opens like a file but has no end, so reading until the end would never finish.
    case Damage::Endless:
        fs::remove(path);
        fs::create_symlink("/dev/zero", path);
        break;
    }
}

// What a run with one data file damaged shows.
struct Outcome {
    int status = 0;
    std::string console;  // a part of the standard output
    std::string error;    // the standard error stream, whole
    bool menu = true;     // the worm row comes up
    bool panel = true;    // the match shows its worms' scores (the pieces come from data.003)
    bool silent = false;  // nothing is heard after the sound error's beep
};

// An empty or cut file still opens and fails only when its contents are read; the other five kinds
// are reported as a missing file.
bool unopenable(Damage d)
{
    return d != Damage::Empty && d != Damage::Truncated;
}

// Only data.004 and the samples have messages that depend on the kind of damage; for the other
// files the name alone decides. An empty data.004, for example, is of the wrong type, and one cut
// in half is too short.
Outcome expected(const std::string& file, Damage d)
{
    Outcome o;
    if (file == "data.001") {
        o.status = 255;
        o.error = "Error opening pcx file data.001\n";
        o.menu = false;
    } else if (file == "data.002") {
        o.console = "Thanks for playing KIVO\n";  // no menu, no worm: the program ends
        o.menu = false;
    } else if (file == "data.003") {
        o.panel = false;
    } else if (file == "data.004") {
        o.console = unopenable(d)          ? "Can't find file\n"
                    : d == Damage::Empty ? "Not correct type of file\n"
                                         : "File too short\n";
    } else if (file == "SOUND.CFG") {
        o.console = "that's ok...\nPlease run SETUP.EXE to configure.\n";
        o.silent = true;
    } else {
        const std::string why = unopenable(d) ? "File not found.\n" : "File damaged.\n";
        // "uploading" is "sounds setting up" run together with "loading file", since init_sound
        // prints no line break between them.
        o.console = "sounds setting uploading file " + file + "\n" + why + "sound error....shutting down sound\n";
        o.silent = true;
    }
    return o;
}

// Looks at a grid of 23 rows by 27 columns, 621 points, and asks that nine tenths have the empty
// colour, 7. At least 559 must match, which leaves up to 62 for worms and their trails.
bool play_area_is_empty(const Picture& p)
{
    int empty = 0, seen = 0;
    for (int y = 20; y <= 460; y += 20)
        for (int x = 20; x <= 540; x += 20, ++seen) empty += p.at(x, y) == 7;
    return empty * 10 >= seen * 9;
}

// Two worms given keys and sent off, Esc held after three seconds, and a look at the worm row again.
std::string a_match()
{
    Script s;
    // check_run asks for the pictures by these three names, and for the last two only if the menu
    // is expected.
    s.shot("menu", 500);
    s.start_match(2);
    s.shot("match", 3000).press(1, 0).release(1, 2800).shot("after", 4200);
    return s.text();
}

// What is heard after the failure beep: 100 ms, behind the output's
// look-ahead of a few milliseconds.
size_t heard_after_beep(const kivo_test::Pcm16& pcm)
{
    // 110 ms: the beep's 100 and 10 more for the look-ahead. At a rate of 44100 this skips 4851
    // values.
    const size_t after = static_cast<size_t>(pcm.rate) * 11 / 100;
    // The min keeps the start within the recording: one shorter than the skipped part counts as 0
    // rather than reading past its end.
    return static_cast<size_t>(std::count_if(pcm.s.begin() + static_cast<std::ptrdiff_t>(std::min(after, pcm.s.size())),
                                             pcm.s.end(), [](int16_t v) { return v != 0; }));
}

// Every check compares with expected's outcome, so a new file or kind of damage needs its entry
// there first.
void check_run(const std::string& file, Damage d)
{
    SCOPED_TRACE(file + " " + name_of(d));
    Outcome o = expected(file, d);
    // A copy of its own for each run keeps the damage away from the other cases and the built
    // data.
    const std::string data = kivo_test::copy_of_data();
    damage(data + "/" + file, d);
    // This message holds the path of the copy, which expected does not know, so it is filled in
    // here.
    if (file == "SOUND.CFG") o.error = "kivo: to choose a sound card, run kivo-setup --output " + data + "/SOUND.CFG\n";
    const std::string wav = kivo_test::make_temp_dir() + "/out.wav";
    // A run that hangs on the file is ended, and fails.
    const kivo_test::Run run = kivo_test::run_kivo(a_match(), {"--audio-out", wav}, data, {.time_limit_ms = 60000});
    EXPECT_EQ(run.status, o.status);
    // Where expected names no console text, the empty string is found at once and this check
    // passes.
    EXPECT_NE(run.out.find(o.console), std::string::npos) << run.out;
    // The error stream is compared whole, so even one additional line fails the run.
    EXPECT_EQ(run.err, o.error);
    // The farewell must appear exactly when the expected status is 0, so a data.001 run must end
    // without it.
    EXPECT_EQ(run.out.find("Thanks for playing KIVO\n\n") != std::string::npos, o.status == 0) << run.out;

    Picture menu, match, after;
    // Works both ways: with data.001 or data.002 damaged, a worm row that does come up is a
    // failure.
    EXPECT_EQ(run.shot("menu", menu) && kivo_test::shows_centred(menu, "cursor left, right selects worm", 340), o.menu);
    if (!o.menu) return;
    // A failed ASSERT leaves only check_run, so the calling loop still goes on to the next file.
    ASSERT_TRUE(run.shot("match", match));
    EXPECT_TRUE(play_area_is_empty(match)) << "the match goes on";
    if (o.panel) {
        EXPECT_TRUE(kivo_test::shown_score(match, 0) >= 0 && kivo_test::shown_score(match, 1) >= 0);
    }
    EXPECT_TRUE(run.shot("after", after) && kivo_test::shows_centred(after, "cursor left, right selects worm", 340))
        << "Esc ends the match";
    kivo_test::Pcm16 pcm;
    ASSERT_TRUE(kivo_test::read_pcm16(wav, pcm));
    // The beep itself is part of a sound failure, so only what follows it has to be silent.
    if (o.silent) {
        EXPECT_EQ(heard_after_beep(pcm), 0u);
    }
}

std::vector<std::string> every_data_file()
{
    std::vector<std::string> files = {"data.001", "data.002", "data.003", "data.004", "SOUND.CFG"};
    files.insert(files.end(), std::begin(kivo_test::sample_names), std::end(kivo_test::sample_names));
    return files;
}

TEST(DataFaults, EachFileMissingEmptyCutOrADirectoryGivesItsOutcome)
{
    for (const std::string& file : every_data_file())
        for (Damage d : {Damage::Missing, Damage::Empty, Damage::Truncated, Damage::Directory}) check_run(file, d);
}

TEST(DataFaults, EachFileAsAFifoOrADeviceIsAsMissingAndHoldsNothingUp)
{
    for (const std::string& file : every_data_file())
        for (Damage d : {Damage::Fifo, Damage::Endless}) check_run(file, d);
}

TEST(DataFaults, EachFileWithoutReadPermissionIsAsMissing)
{
    // Root reads a file whatever its mode bits say, so the damage would have no effect.
    if (geteuid() == 0)
        GTEST_SKIP() << "as root, chmod 000 does not stop reading; a directory in place stands in for it";
    for (const std::string& file : every_data_file()) check_run(file, Damage::NoPermission);
}

}  // namespace
