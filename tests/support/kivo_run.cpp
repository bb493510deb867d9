// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the real program headless with a script and reads its pictures.
#include "kivo_run.h"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/handles.h"

// Drives a program from a test: builds a timed script as text, starts the program as a child
// process with its output sent to files, waits for it and reads back its status, texts and
// pictures. A run goes from run_kivo through run_command to start_command and finish_command.
// These share nothing but the process id and the run's directory, where the files have fixed
// names. A child that start_command started stays unreaped until finish_command is called with the
// same directory.
extern char** environ;

namespace fs = std::filesystem;

namespace kivo_test {

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Script& Script::line(int gap_ms, const std::string& action)
{
    // The time is a running sum, and each line carries the absolute result: from the default start
    // of 8000, steps with gaps of 300 and 50 are written as 8300 and 8350.
    at_ms_ += gap_ms;
    text_ += std::to_string(at_ms_) + " " + action + "\n";
    return *this;
}

// The release moves the clock on by 50 ms too, so the next step's gap counts from the key going
// up: two taps with a gap of 300 from 8000 press at 8300 and 8650.
Script& Script::tap(int code, int gap_ms)
{
    press(code, gap_ms);
    return release(code, 50);
}

Script& Script::press(int code, int gap_ms)
{
    return line(gap_ms, "press " + std::to_string(code));
}

Script& Script::release(int code, int gap_ms)
{
    return line(gap_ms, "release " + std::to_string(code));
}

Script& Script::shot(const std::string& name, int gap_ms)
{
    return line(gap_ms, "shot " + name);
}

Script& Script::close(int gap_ms)
{
    return line(gap_ms, "close");
}

Script& Script::wait(int ms)
{
    at_ms_ += ms;
    return *this;
}

// The time may go backwards. Lines stay in the order of the calls, so the text need not be sorted
// by time.
Script& Script::at(int ms)
{
    at_ms_ = ms;
    return *this;
}

// `count` may be at most 6, the rows of worm_keys. The first worm takes four taps and each later
// one five, at 350 ms a tap: two worms take 1400 + 1750 = 3150 ms.
Script& Script::enable_worms(int count)
{
    for (int w = 0; w < count; ++w) {
        if (w > 0) tap(205);
        tap(57).tap(28).tap(worm_keys[w][0]).tap(worm_keys[w][1]);
    }
    return *this;
}

Script& Script::start_match(int count)
{
    return enable_worms(count).tap(208).tap(28);
}

const std::string& kivo_binary()
{
    static const std::string path = KIVO_BINARY;
    return path;
}

const std::string& built_data_dir()
{
    static const std::string path = KIVO_DATA_DIR;
    return path;
}

int64_t monotonic_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::string make_temp_dir()
{
    std::string pattern = (fs::temp_directory_path() / "kivo-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so `pattern` is the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

int start_command(const std::vector<std::string>& argv, const std::string& dir, const Launch& launch)
{
    const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, launch.input.empty() ? "/dev/null" : launch.input.c_str(), O_RDONLY, 0);
    // Close-on-exec keeps the child from holding the read end itself, which would leave its pipe
    // with a reader. The copy made on descriptor 1 does not inherit the flag and stays open.
    int unread[2] = {-1, -1};
    if (launch.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, launch.output, 1);
    else if (launch.closed_output && pipe2(unread, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, unread[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> command;
    // prlimit sets the limit and then becomes the command, so the process id is still the
    // command's own.
    if (launch.file_size_limit > 0) command = {"prlimit", "--fsize=" + std::to_string(launch.file_size_limit), "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    // The pointers point into the strings of `command`, so it must be complete first: growing it
    // later would leave them dangling. The same holds for `env_text` below.
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The launch's settings come before the inherited ones, because a lookup by getenv takes the
    // first match.
    std::vector<std::string> env_text(launch.env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    // After a failure the id's value is unspecified, so it is set back to 0, which callers test
    // for.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up both ends once the child has its copy, so no reader is left and the
    // child's writes to the pipe fail.
    for (const int fd : unread)
        if (fd >= 0) close(fd);
    return pid;
}

// A command ended by a signal gets 128 plus its number, so SIGKILL (9) gives 137. With a `pid` of
// 0 the status stays -1.
Run finish_command(int pid, const std::string& dir)
{
    Run run;
    run.dir = dir;
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = read_text(dir + "/stdout.txt");
    run.err = read_text(dir + "/stderr.txt");
    return run;
}

namespace {

// How often a command is looked at while a test waits for it.
constexpr int look_every_ms = 10;
// How long a test waits for a file that its command writes: so long that
// only one that never comes is missed, however loaded the machine.
constexpr int file_give_up_ms = 120000;

// WNOWAIT leaves an ended child to be reaped, so finish_command can still get its status. With
// WNOHANG a running child also gives 0, but `si_pid` stays zero, hence the comparison.
bool ended(int pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Kills the command when it has not ended within `limit_ms`; it stays to be
// waited for.
void end_after(int pid, int limit_ms)
{
    for (int waited_ms = 0; waited_ms < limit_ms; waited_ms += look_every_ms) {
        if (ended(pid)) return;
        usleep(look_every_ms * 1000);
    }
    // The child has not been reaped, so its id cannot have passed to another process even if it
    // ended just now.
    kill(pid, SIGKILL);
}

}  // namespace

bool wait_for_file(int pid, const std::string& path, const std::string& text)
{
    for (int waited_ms = 0; waited_ms < file_give_up_ms; waited_ms += look_every_ms) {
        // An empty `text` is found at position 0 of any content, so the file's existence is
        // enough.
        if (fs::exists(path) && read_text(path).find(text) != std::string::npos) return true;
        if (ended(pid)) return false;
        usleep(look_every_ms * 1000);
    }
    return false;
}

Run run_command(const std::vector<std::string>& argv, const std::string& dir, const Launch& launch)
{
    const int pid = start_command(argv, dir, launch);
    if (pid > 0 && launch.signal) {
        // Sent also when the file never comes, so that the test ends and says what is missing.
        if (!launch.signal_file.empty()) wait_for_file(pid, launch.signal_file, launch.signal_text);
        else usleep(static_cast<useconds_t>(launch.signal_after_ms) * 1000);
        kill(pid, launch.signal);
    }
    // The limit counts from here, after any wait for the signal, not from the start of the
    // command.
    if (pid > 0 && launch.time_limit_ms > 0) end_after(pid, launch.time_limit_ms);
    return finish_command(pid, dir);
}

Run run_kivo(const std::string& script, const std::vector<std::string>& args, const std::string& data,
             const Launch& launch)
{
    const std::string dir = make_temp_dir();
    const std::string script_path = dir + "/script.txt";
    std::ofstream(script_path) << script;
    std::vector<std::string> argv = {kivo_binary(), "--headless", "--script", script_path, "--shots",
                                     dir + "/shots", "--data", data.empty() ? built_data_dir() : data};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, dir, launch);
}

bool Run::shot(const std::string& name, Picture& picture) const
{
    return read_png(dir + "/shots/" + name + ".png", picture);
}

bool read_png(const std::string& path, Picture& picture)
{
    const handles::File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero. A
    // failure in any later read therefore also ends in this branch, and `picture` may be partly
    // filled by then.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // With 8-bit palette indices a row is exactly `width` bytes, so rows can be read straight into
    // `pixels`.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    png_colorp pal = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &pal, &count);
    // A shorter palette leaves the remaining entries as the caller had them.
    for (int i = 0; i < count && i < 256; ++i) picture.palette[i] = {pal[i].red, pal[i].green, pal[i].blue};
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) png_read_row(png, &picture.pixels[static_cast<size_t>(y) * picture.width], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::string copy_of_data()
{
    const std::string dir = make_temp_dir() + "/data";
    fs::copy(built_data_dir(), dir, fs::copy_options::recursive);
    return dir;
}

// Each machine's turns are shifted so that they do not all start together: with `from_ms` 26000,
// machine 1 holds left from 26700 to 27150 and right from 29500 to 29800.
void steer(Script& s, int k, int from_ms)
{
    s.at(from_ms + 700 * k).press(worm_keys[k][0], 0).release(worm_keys[k][0], 450);
    s.at(from_ms + 3000 + 500 * k).press(worm_keys[k][1], 0).release(worm_keys[k][1], 300);
}

std::vector<std::string> match_scripts(int count, int steer_ms)
{
    std::vector<std::string> scripts;
    for (int k = 0; k < count; ++k) {
        Script s;
        s.shot("menu", 0);
        // Only machine 0 works the menu. For six worms its taps last 1400 + 5 * 1750 + 700 = 10850
        // ms, from 8000 to 18850, which is before the round picture at 25000.
        if (k == 0) s.start_match(count);
        steer(s, k, steer_ms);
        s.at(25000).shot("round", 0).at(match_end_ms).shot("win1", 0).shot("win2", 150);
        if (k == 0) s.tap(57, 100);
        s.at(match_end_ms + 3000).shot("after", 0).at(match_end_ms + 3500).close(0);
        scripts.push_back(s.text());
    }
    return scripts;
}

}  // namespace kivo_test
