// SPDX-License-Identifier: GPL-2.0-or-later
// kivo_soak: the real program played for a long time. Headless sessions of
// many matches with random worms and steering from a seed, each checked from
// its pictures of the screen by the rules of a match, with the program's
// memory read from /proc at the start of every match; then runs closed by a
// script at random moments, and windowed runs in real time ended by a signal
// at random moments, each of which must end cleanly with the farewell.
//
// Usage: kivo_soak [--seed N] [--sessions N] [--matches N] [--closes N] [--signals N]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "heap_count.h"
#include "plan.h"
#include "support/kivo_run.h"

namespace {

using namespace soak;

struct Settings {
    uint64_t seed = 1;
    int sessions = 4;
    int matches = 50;
    int closes = 20;
    int signals = 4;
};

// How much more the program may hold at the start of a session's last match
// than at the start of its second. The heap is counted by the preloaded
// counter, since the resident size hides small leaks: the heap keeps freed
// memory from start-up resident, and leaked blocks are carved from it. The
// resident size still shows what grows outside malloc.
constexpr long long heap_allowance_bytes = 16 * 1024;
constexpr long rss_allowance_kb = 1024;

#ifdef KIVO_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

int failures = 0;

void fail(const std::string& where, const std::string& what)
{
    ++failures;
    std::printf("FAIL %s: %s\n", where.c_str(), what.c_str());
}

bool parse_settings(int argc, char** argv, Settings& s)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const long long v = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seed")) s.seed = static_cast<uint64_t>(v);
        else if (!std::strcmp(argv[i], "--sessions")) s.sessions = static_cast<int>(v);
        else if (!std::strcmp(argv[i], "--matches")) s.matches = static_cast<int>(v);
        else if (!std::strcmp(argv[i], "--closes")) s.closes = static_cast<int>(v);
        else if (!std::strcmp(argv[i], "--signals")) s.signals = static_cast<int>(v);
        else return false;
    }
    return argc % 2 == 1;
}

long status_field_kb(int pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

struct MemorySample {
    size_t match = 0;
    long rss_kb = -1;
    long hwm_kb = -1;
    long long heap_bytes = -1;  // -1: not counted
    long long heap_peak = -1;
};

// The counts that the preloaded counter shares through `path`, once the
// program has made the file; null before, or without the counter.
const soak::HeapCount* map_heap_count(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return nullptr;
    void* m = lseek(fd, 0, SEEK_END) >= static_cast<off_t>(sizeof(soak::HeapCount))
                  ? mmap(nullptr, sizeof(soak::HeapCount), PROT_READ, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    close(fd);
    return m == MAP_FAILED ? nullptr : static_cast<const soak::HeapCount*>(m);
}

bool still_running(int pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The heap the program holds, the least of a few readings over 15 ms: the
// program runs on while it is read, and a passing allocation (a picture
// being written) must not count as growth.
long long settled_heap(const soak::HeapCount* heap)
{
    long long least = heap->in_use;
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        least = std::min(least, static_cast<long long>(heap->in_use));
    }
    return least;
}

// Reads the program's memory whenever the next match's first picture
// appears, until the program ends.
std::vector<MemorySample> watch_memory(int pid, const std::string& shots, const std::string& heap_file, size_t matches)
{
    std::vector<MemorySample> samples;
    const soak::HeapCount* heap = nullptr;
    for (size_t next = 0; still_running(pid);) {
        if (!heap && !heap_file.empty()) heap = map_heap_count(heap_file);
        if (next < matches && std::filesystem::exists(shots + "/" + shot_name(next, "start") + ".png")) {
            MemorySample m{next, status_field_kb(pid, "VmRSS:"), status_field_kb(pid, "VmHWM:")};
            if (heap) m.heap_bytes = settled_heap(heap), m.heap_peak = heap->peak;
            samples.push_back(m);
            ++next;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (heap) munmap(const_cast<soak::HeapCount*>(heap), sizeof(soak::HeapCount));
    return samples;
}

bool load_shots(const kivo_test::Run& run, size_t index, MatchShots& s)
{
    return run.shot(shot_name(index, "start"), s.start) && run.shot(shot_name(index, "end"), s.end) &&
           run.shot(shot_name(index, "final"), s.final) && run.shot(shot_name(index, "win1"), s.win1) &&
           run.shot(shot_name(index, "win2"), s.win2);
}

bool ended_cleanly(const kivo_test::Run& run, const std::string& where)
{
    bool clean = true;
    if (run.status != 0) fail(where, "exit status " + std::to_string(run.status)), clean = false;
    if (run.out.find("Thanks for playing KIVO\n\n") == std::string::npos) fail(where, "no farewell"), clean = false;
    if (!run.err.empty()) fail(where, "errors: " + run.err.substr(0, 2000)), clean = false;
    return clean;
}

void report_memory(const std::vector<MemorySample>& samples, const std::string& where)
{
    if (samples.size() < 2) {
        std::printf("  %s: too few matches to compare memory\n", where.c_str());
        return;
    }
    const MemorySample &first = samples[1], &last = samples.back();
    std::printf("  %s: at the start of match 0, 1 and %zu: VmRSS %ld, %ld and %ld kB (VmHWM %ld kB at the end)\n",
                where.c_str(), last.match, samples[0].rss_kb, first.rss_kb, last.rss_kb, last.hwm_kb);
    if (last.heap_bytes >= 0)
        std::printf("  %s: heap in use %lld, %lld and %lld bytes (peak %lld)\n", where.c_str(), samples[0].heap_bytes,
                    first.heap_bytes, last.heap_bytes, last.heap_peak);
    if (sanitized) {
        std::printf("  %s: memory not judged: the sanitizers' allocator keeps freed memory in quarantine\n",
                    where.c_str());
        return;
    }
    if (last.heap_bytes < 0) fail(where, "the heap was not counted");
    if (last.heap_bytes - first.heap_bytes > heap_allowance_bytes)
        fail(where, "the heap grew by " + std::to_string(last.heap_bytes - first.heap_bytes) + " bytes");
    if (last.rss_kb - first.rss_kb > rss_allowance_kb)
        fail(where, "resident memory grew by " + std::to_string(last.rss_kb - first.rss_kb) + " kB");
}

struct Tally {
    int matches = 0, won = 0, esc = 0;
    int by_worms[worms + 1] = {};
};

void run_session(Rng& rng, const Settings& s, int number, Tally& tally)
{
    const std::string where = "session " + std::to_string(number);
    const SessionPlan plan = plan_session(rng, s.matches);
    const std::string dir = kivo_test::make_temp_dir();
    std::ofstream(dir + "/script.txt") << plan.script;
    const std::vector<std::string> argv = {kivo_test::kivo_binary(), "--headless", "--script", dir + "/script.txt",
                                           "--shots", dir + "/shots", "--data", kivo_test::built_data_dir()};
    kivo_test::Launch launch;
#ifdef KIVO_HEAP_COUNT_LIB
    const std::string heap_file = dir + "/heap-count";
    launch.env = {std::string("LD_PRELOAD=") + KIVO_HEAP_COUNT_LIB, "KIVO_HEAP_COUNT=" + heap_file};
#else
    const std::string heap_file;
#endif
    const int pid = kivo_test::start_command(argv, dir, launch);
    const std::vector<MemorySample> samples = watch_memory(pid, dir + "/shots", heap_file, plan.matches.size());
    const kivo_test::Run run = kivo_test::finish_command(pid, dir);
    ended_cleanly(run, where + " (closed at " + std::to_string(plan.close_ms) + " ms)");
    int won = 0, esc = 0;
    for (size_t i = 0; i < plan.matches.size(); ++i) {
        const MatchPlan& m = plan.matches[i];
        const std::string match_where =
            where + " match " + std::to_string(i) + " (" + std::to_string(m.worm_count) + " worms)";
        MatchShots shots;
        if (!load_shots(run, i, shots)) {
            fail(match_where, "pictures missing");
            continue;
        }
        const Verdict v = check_match(m, shots);
        for (const std::string& f : v.faults) fail(match_where, f);
        won += v.ending == Ending::Won;
        esc += v.ending == Ending::Esc;
        ++tally.by_worms[m.worm_count];
    }
    tally.matches += static_cast<int>(plan.matches.size());
    tally.won += won;
    tally.esc += esc;
    std::printf("%s: %zu matches, %d won, %d ended by Esc; %lld s of play\n", where.c_str(), plan.matches.size(), won,
                esc, static_cast<long long>(plan.close_ms / 1000));
    report_memory(samples, where);
    std::filesystem::remove_all(dir);
}

// Headless runs closed by their script anywhere from the title to the end of a match.
void run_closes(Rng& rng, int count)
{
    for (int i = 0; i < count; ++i) {
        const int64_t close_ms = std::uniform_int_distribution<int64_t>(0, 60000)(rng);
        const kivo_test::Run run = kivo_test::run_kivo(script_closing_at(rng, close_ms));
        ended_cleanly(run, "close at " + std::to_string(close_ms) + " ms");
        std::filesystem::remove_all(run.dir);
    }
    std::printf("%d headless runs closed by their script at random moments\n", count);
}

// Windowed runs on SDL's dummy drivers, in real time, ended by SIGTERM or
// SIGINT anywhere from the title to the first match.
void run_signals(Rng& rng, int count)
{
    for (int i = 0; i < count; ++i) {
        const int after_ms = std::uniform_int_distribution<int>(100, 20000)(rng);
        const int signal = i % 2 ? SIGINT : SIGTERM;
        const std::string dir = kivo_test::make_temp_dir();
        std::ofstream(dir + "/script.txt") << script_closing_at(rng, 600000);
        const std::vector<std::string> argv = {kivo_test::kivo_binary(), "--script", dir + "/script.txt", "--shots",
                                               dir, "--data", kivo_test::built_data_dir()};
        const kivo_test::Run run = kivo_test::run_command(argv, dir,
            {.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, .signal = signal, .signal_after_ms = after_ms});
        ended_cleanly(run, std::string(strsignal(signal)) + " after " + std::to_string(after_ms) + " ms");
        std::filesystem::remove_all(dir);
    }
    std::printf("%d windowed runs ended by a signal at random moments\n", count);
}

}  // namespace

int main(int argc, char** argv)
{
    Settings s;
    if (!parse_settings(argc, argv, s)) {
        std::fprintf(stderr, "usage: kivo_soak [--seed N] [--sessions N] [--matches N] [--closes N] [--signals N]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    Rng rng(s.seed);
    Tally tally;
    for (int i = 1; i <= s.sessions; ++i) run_session(rng, s, i, tally);
    run_closes(rng, s.closes);
    run_signals(rng, s.signals);
    std::printf("seed %llu: %d matches in %d sessions (%d won, %d ended by Esc; of 2 to 6 worms: %d %d %d %d %d), "
                "%d failures\n",
                static_cast<unsigned long long>(s.seed), tally.matches, s.sessions, tally.won, tally.esc, tally.by_worms[2],
                tally.by_worms[3], tally.by_worms[4], tally.by_worms[5], tally.by_worms[6], failures);
    return failures == 0 ? 0 : 1;
}
