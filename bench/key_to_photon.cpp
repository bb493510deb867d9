// SPDX-License-Identifier: GPL-2.0-or-later
// kivo_key_to_photon: how long a key pressed at one machine of an online
// session takes to show in the window of each machine, on loopback and over a
// lossy, delaying relay. It needs an X server with a window manager, which
// bench/key_to_photon.sh starts.
//
//   kivo_key_to_photon [--each-press] [--keep] [PRESSES]
//
// Two windows, a host and a joiner, stand on the front end's worm row; real
// key presses (xdotool, through the X server) move the worm cursor left and
// right, PRESSES of them (30 by default) into each window in turn, at about
// the pace of a player. Each window logs every picture it shows
// (KIVO_PRESENT_LOG) with the time on the monotonic clock and a digest of the
// screen's pixels; the first picture after a press whose digest changed is
// the one that shows it, and the time from just before the key was sent to
// that picture is the key's way to the photon. The same program time's
// pictures of the two windows, all of them from the first press on, tell how
// far apart the two machines' clocks run. --each-press prints every press,
// --keep leaves the windows' folders with their logs and consoles.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kivo_run.h"
#include "support/net_session.h"

namespace {

// The relay's link: a share of the datagrams lost, the others delayed by up to so many ms.
constexpr double relay_loss = 0.1;
constexpr int relay_max_delay_ms = 40;
constexpr int give_up_ms = 120000;

struct Options {
    int presses = 30;
    bool each_press = false;
    bool keep = false;  // the windows' folders with their logs
};

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A line of the present log.
struct Shown {
    int64_t program_us = 0;
    int64_t monotonic_us = 0;
    std::string digest;
};

std::vector<Shown> read_presents(const std::string& path)
{
    std::vector<Shown> log;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Shown s;
        int64_t real_us = 0;
        if (fields >> s.program_us >> real_us >> s.monotonic_us >> s.digest) log.push_back(s);
    }
    return log;
}

// What a command prints, without its last line's end.
std::string output_of(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A window run of the game that logs the pictures it shows.
struct Window {
    kivo_test::Machine machine;
    std::string log;
    std::string id;  // the X window's
    int number = 0;  // of the machine in the session

    std::string lead() const
    {
        const std::string title = output_of("xdotool getwindowname " + id);
        std::smatch m;
        return std::regex_search(title, m, std::regex("lead ([0-9]+ ms)")) ? m[1].str() : "? (" + title + ")";
    }
};

Window start_window(int number, const std::vector<std::string>& args)
{
    Window w;
    w.number = number;
    w.machine.dir = kivo_test::make_temp_dir();
    w.log = w.machine.dir + "/presents.txt";
    std::vector<std::string> argv = {kivo_test::kivo_binary(), "--data", kivo_test::built_data_dir(), "--scale", "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    kivo_test::Launch launch;
    // Settings of its own, so that every run starts from the game's defaults.
    launch.env = {"KIVO_PRESENT_LOG=" + w.log, "XDG_CONFIG_HOME=" + w.machine.dir};
    w.machine.pid = kivo_test::start_command(argv, w.machine.dir, launch);
    return w;
}

bool find_window(Window& w)
{
    w.id = output_of("timeout " + std::to_string(give_up_ms / 1000) +
                     " xdotool search --sync --onlyvisible --name '^KIVO - online as machine " +
                     std::to_string(w.number) + " ' | head -n 1");
    return !w.id.empty();
}

// Waits until the window has shown a picture of program time `program_us` or later.
bool wait_for_program_time(const Window& w, int64_t program_us)
{
    for (int waited = 0; waited < give_up_ms; waited += 20) {
        const std::vector<Shown> log = read_presents(w.log);
        if (!log.empty() && log.back().program_us >= program_us) return true;
        sleep_ms(20);
    }
    return false;
}

void close_window(Window& w, bool keep)
{
    kill(w.machine.pid, SIGTERM);
    kivo_test::finish_command(w.machine.pid, w.machine.dir);
    if (keep) std::printf("  machine %d's folder: %s\n", w.number, w.machine.dir.c_str());
    else std::filesystem::remove_all(w.machine.dir);
}

// Sends keys through the X server to the window that has the focus, as a
// keyboard does, and says when each press was sent.
class Keyboard {
public:
    Keyboard() : xdotool_(popen("xdotool -", "w")) {}
    ~Keyboard()
    {
        if (xdotool_) pclose(xdotool_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    bool ready() const { return xdotool_ != nullptr; }

    int64_t press(const std::string& key) { return send("keydown " + key); }
    void release(const std::string& key) { send("keyup " + key); }

private:
    int64_t send(const std::string& command)
    {
        const int64_t at = kivo_test::monotonic_us();
        std::fprintf(xdotool_, "%s\n", command.c_str());
        std::fflush(xdotool_);
        return at;
    }
    FILE* xdotool_;
};

bool focus(const Window& w)
{
    const int status = std::system(("timeout 10 xdotool windowfocus --sync " + w.id).c_str());
    sleep_ms(300);  // for the window to take the focus in
    return status == 0;
}

// Presses Right and Left by turns, so that every press moves the cursor; the
// pace is that of a player, with some spread so that presses fall on every
// part of a frame.
std::vector<int64_t> press_keys(Keyboard& keyboard, int presses, std::mt19937& random)
{
    std::uniform_int_distribution<int> hold_ms(60, 100), gap_ms(250, 450);
    std::vector<int64_t> sent;
    for (int k = 0; k < presses; ++k) {
        const std::string key = k % 2 == 0 ? "Right" : "Left";
        sent.push_back(keyboard.press(key));
        sleep_ms(hold_ms(random));
        keyboard.release(key);
        sleep_ms(gap_ms(random));
    }
    sleep_ms(1000);  // for the last press to reach both windows
    return sent;
}

struct Change {
    bool found = false;
    int64_t program_us = 0;
    int64_t monotonic_us = 0;
    std::string digest;
};

// The first picture after `after_us` that differs from the one before it, at
// `from` or later in the log; `from` moves past it.
Change next_change(const std::vector<Shown>& log, size_t& from, int64_t after_us)
{
    for (size_t i = std::max<size_t>(from, 1); i < log.size(); ++i) {
        if (log[i].monotonic_us <= after_us || log[i].digest == log[i - 1].digest) continue;
        from = i + 1;
        return {true, log[i].program_us, log[i].monotonic_us, log[i].digest};
    }
    return {};
}

struct Figures {
    std::vector<double> pressing_ms, other_ms, after_ms;
    std::vector<double> every_picture_ms;  // of the other window after the pressing one, from the first press on
    int unseen = 0;
    int apart = 0;  // shown at different program times, or different pictures
};

Figures measure(const std::vector<int64_t>& sent, const Window& pressing, const Window& other, bool each_press)
{
    const std::vector<Shown> pressing_log = read_presents(pressing.log), other_log = read_presents(other.log);
    size_t pressing_at = 0, other_at = 0;
    Figures f;
    for (size_t k = 0; k < sent.size(); ++k) {
        const Change mine = next_change(pressing_log, pressing_at, sent[k]);
        const Change theirs = next_change(other_log, other_at, sent[k]);
        if (!mine.found || !theirs.found) {
            ++f.unseen;
            continue;
        }
        if (mine.program_us != theirs.program_us || mine.digest != theirs.digest) ++f.apart;
        const double mine_ms = static_cast<double>(mine.monotonic_us - sent[k]) / 1000;
        const double theirs_ms = static_cast<double>(theirs.monotonic_us - sent[k]) / 1000;
        f.pressing_ms.push_back(mine_ms);
        f.other_ms.push_back(theirs_ms);
        f.after_ms.push_back(theirs_ms - mine_ms);
        if (each_press)
            std::printf("    press %2zu: program time %.1f ms at machine %d, %.1f ms at machine %d; "
                        "shown after %.1f ms and %.1f ms\n",
                        k + 1, static_cast<double>(mine.program_us) / 1000, pressing.number,
                        static_cast<double>(theirs.program_us) / 1000, other.number, mine_ms, theirs_ms);
    }
    std::map<int64_t, int64_t> pressing_at_time;
    for (const Shown& s : pressing_log)
        if (s.monotonic_us >= sent.front()) pressing_at_time[s.program_us] = s.monotonic_us;
    for (const Shown& s : other_log)
        if (const auto it = pressing_at_time.find(s.program_us); it != pressing_at_time.end())
            f.every_picture_ms.push_back(static_cast<double>(s.monotonic_us - it->second) / 1000);
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double most(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

double least(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void print_figures(const Figures& f, const Window& pressing, const Window& other)
{
    const auto line = [](const std::string& what, const std::vector<double>& v) {
        std::printf("  %-52s median %6.1f, least %6.1f, most %6.1f\n", what.c_str(), median(v), least(v), most(v));
    };
    line("key to photon at machine " + std::to_string(pressing.number) + " (pressed), ms:", f.pressing_ms);
    line("key to photon at machine " + std::to_string(other.number) + ", ms:", f.other_ms);
    const std::string after = "machine " + std::to_string(other.number) + " after machine " +
                              std::to_string(pressing.number);
    line(after + ", ms:", f.after_ms);
    line("every picture, " + after + ", ms:", f.every_picture_ms);
    std::printf("  presses not seen in both windows: %d; shown at other program times: %d\n", f.unseen, f.apart);
}

bool play_case(const std::string& name, bool relayed, const Options& options)
{
    Window host = start_window(0, {"--host", "127.0.0.1:0", "--expect", "2"});
    const int port = kivo_test::hosting_port(host.machine);
    if (port == 0) {
        std::fprintf(stderr, "the host did not say its port\n");
        close_window(host, false);
        return false;
    }
    std::unique_ptr<kivo_test::LossyRelay> relay;
    if (relayed) relay = std::make_unique<kivo_test::LossyRelay>(port, relay_loss, relay_max_delay_ms, 1);
    Window joiner = start_window(1, {"--join", "127.0.0.1:" + std::to_string(relayed ? relay->port() : port)});
    bool ok = find_window(host) && find_window(joiner) &&
              wait_for_program_time(host, kivo_test::menu_time_ms * int64_t{1000}) &&
              wait_for_program_time(joiner, kivo_test::menu_time_ms * int64_t{1000});
    if (!ok) std::fprintf(stderr, "%s: the windows did not come to the worm row\n", name.c_str());
    Keyboard keyboard;
    std::mt19937 random(1);
    for (const auto& [pressing, other] : {std::pair{&joiner, &host}, std::pair{&host, &joiner}}) {
        if (!ok) break;
        ok = keyboard.ready() && focus(*pressing);
        if (!ok) {
            std::fprintf(stderr, "%s: machine %d's window did not take the focus\n", name.c_str(), pressing->number);
            break;
        }
        const std::string host_lead = host.lead(), joiner_lead = joiner.lead();
        const std::vector<int64_t> sent = press_keys(keyboard, options.presses, random);
        std::printf("%s, %d presses into machine %d's window\n", name.c_str(), options.presses, pressing->number);
        std::printf("  lead at machine 0: %s before the presses, %s after; at machine 1: %s before, %s after\n",
                    host_lead.c_str(), host.lead().c_str(), joiner_lead.c_str(), joiner.lead().c_str());
        print_figures(measure(sent, *pressing, *other, options.each_press), *pressing, *other);
    }
    close_window(joiner, options.keep);
    close_window(host, options.keep);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--each-press") options.each_press = true;
        else if (arg == "--keep") options.keep = true;
        else if (std::atoi(argv[i]) > 0) options.presses = std::atoi(argv[i]);
        else {
            std::fprintf(stderr, "usage: kivo_key_to_photon [--each-press] [--keep] [PRESSES]\n");
            return 2;
        }
    }
    bool ok = play_case("loopback", false, options);
    char relay_name[80];
    std::snprintf(relay_name, sizeof relay_name, "relay losing %d%%, delaying 0-%d ms",
                  static_cast<int>(relay_loss * 100), relay_max_delay_ms);
    ok = play_case(relay_name, true, options) && ok;
    return ok ? 0 : 1;
}
