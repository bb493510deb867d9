// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the real program headless with a script and reads the pictures of the
// screen that it writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo_test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    std::array<std::array<uint8_t, 3>, 256> palette{};
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// When the front end is up after start-up and the title animation.
constexpr int menu_time_ms = 8000;

// The keys the tests give worms 0 to 5: left, right.
constexpr int worm_keys[6][2] = {{30, 32}, {36, 38}, {44, 46}, {16, 18}, {47, 49}, {51, 53}};

// The ten sound effects of the data set, by their file names.
constexpr const char* sample_names[10] = {"speeding.WAV", "dieing.wav",   "ah-y-bas.wav", "g_red.wav",
                                          "g_blue.wav",   "g_green.wav",  "g_yellow.wav", "g_purple.wav",
                                          "g_cyan.wav",   "winning.wav"};

// Builds a script: each step comes `gap_ms` after the one before.
class Script {
public:
    explicit Script(int start_ms = menu_time_ms) : at_ms_(start_ms) {}
    Script& tap(int code, int gap_ms = 300);
    Script& press(int code, int gap_ms = 300);
    Script& release(int code, int gap_ms = 300);
    Script& shot(const std::string& name, int gap_ms = 300);
    Script& close(int gap_ms = 300);
    Script& wait(int ms);
    // The next step comes `gap_ms` after `ms` rather than after the last one.
    Script& at(int ms);
    // Enables worms 0 to count - 1 on the worm row with worm_keys, leaving
    // the cursor on the last of them.
    Script& enable_worms(int count);
    // enable_worms, then chooses "Go worms!".
    Script& start_match(int count);
    int now_ms() const { return at_ms_; }
    const std::string& text() const { return text_; }

private:
    Script& line(int gap_ms, const std::string& action);
    int at_ms_;
    std::string text_;
};

struct Run {
    int status = -1;
    std::string out;   // standard output
    std::string err;   // standard error
    std::string dir;   // the run's own directory; shots are in dir/shots
    bool shot(const std::string& name, Picture& picture) const;
};

// The whole of a file; empty when it cannot be read.
std::string read_text(const std::string& path);

// A fresh directory for one test's files.
std::string make_temp_dir();

// How a command is started: its standard input (a file, or empty), settings
// added to its environment, and a signal sent to it (0: none) after a while
// or, when `signal_file` is set, once that file holds `signal_text` (empty:
// once it is there); the size no file it writes may grow past (0: no limit),
// its standard output a pipe that nobody reads, or a descriptor of the test's
// own (-1: the file stdout.txt), and how long it may run before it is killed
// (0: as long as it takes; run_command only).
struct Launch {
    std::string input{};
    std::vector<std::string> env{};
    int signal = 0;
    int signal_after_ms = 0;
    std::string signal_file{};
    std::string signal_text{};
    long file_size_limit = 0;
    bool closed_output = false;
    int output = -1;
    int time_limit_ms = 0;
};

// Runs `kivo --headless --script S --shots DIR/shots --data DATA` plus
// `args`, with the script text `script`. `data` defaults to the built data set.
Run run_kivo(const std::string& script, const std::vector<std::string>& args = {}, const std::string& data = "",
             const Launch& launch = {});

// Runs any command line with its output captured.
Run run_command(const std::vector<std::string>& argv, const std::string& dir, const Launch& launch = {});

// The same in two steps, to watch the command while it runs: start_command
// gives its process id (0 when it could not start), finish_command waits for
// it and collects what it wrote. The launch's signal is not sent.
int start_command(const std::vector<std::string>& argv, const std::string& dir, const Launch& launch = {});
Run finish_command(int pid, const std::string& dir);

// Waits while the command runs until the file holds `text` (empty: until it
// is there), as the command writes it; false when the command ended first or
// a long while passed.
bool wait_for_file(int pid, const std::string& path, const std::string& text = "");

bool read_png(const std::string& path, Picture& picture);

// A copy of the built data set in a new directory, to break on purpose.
std::string copy_of_data();

const std::string& kivo_binary();
const std::string& built_data_dir();

// The time on the system's monotonic clock, in microseconds, as the window's
// present log gives it.
int64_t monotonic_us();

// Steering of machine k's own worm in an online match: a left turn, later a
// right one.
void steer(Script& s, int k, int from_ms);
// The scripts of a whole online match of `count` machines, machine 0 at the
// menu, each steering its own worm from `steer_ms` on, with the pictures
// `match_shots`.
constexpr int match_end_ms = 400000;
inline const std::vector<std::string> match_shots = {"menu", "round", "win1", "win2", "after"};
std::vector<std::string> match_scripts(int count, int steer_ms = 26000);

}  // namespace kivo_test
