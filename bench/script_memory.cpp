// SPDX-License-Identifier: GPL-2.0-or-later
// The memory a script takes: the peak resident size of a headless run of
// kivo on scripts of 64 MB of several kinds, less that of a run on a script
// of one line, against the size of the script. Every script closes at 0 ms,
// so that the run ends as soon as the script is read.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

extern char** environ;

namespace {

constexpr size_t script_bytes = size_t{64} << 20;

// Lines from `line(i)` for i = 0, 1, ... after a close at 0, up to the size.
void write_script(const std::string& path, const std::function<std::string(size_t)>& line)
{
    std::ofstream out(path, std::ios::binary);
    std::string text = "0 close\n";
    for (size_t i = 0; text.size() < script_bytes; ++i) {
        const std::string next = line(i);
        if (text.size() + next.size() > script_bytes) break;
        text += next;
    }
    out << text;
}

// The peak resident size of the run, in kilobytes.
long peak_kb(const std::string& script)
{
    std::string args[] = {KIVO_BINARY, "--headless", "--script", script, "--data", KIVO_DATA_DIR};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), args[5].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kivo-script-memory-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string small = (dir / "small.txt").string();
    std::ofstream(small) << "0 close\n";
    const long base = peak_kb(small);
    const struct Kind {
        const char* what;
        std::function<std::string(size_t)> line;
    } kinds[] = {
        {"closes at one time (the densest lines)", [](size_t) { return std::string("0 close\n"); }},
        {"closes in falling time (sorted after)",
         [](size_t i) { return std::to_string(99999999 - i % 99999999) + " close\n"; }},
        {"a recording's key lines",
         [](size_t i) { return std::to_string(i * 17) + ".333 bytes " + (i % 2 ? "9E" : "1E") + "\n"; }},
        {"one line of key bytes", [](size_t i) { return i == 0 ? std::string("1 bytes") : std::string(" 1E"); }},
    };
    std::printf("a script of one line: %ld kB\n", base);
    for (const Kind& k : kinds) {
        const std::string path = (dir / "script.txt").string();
        write_script(path, k.line);
        const long peak = peak_kb(path);
        const double mb = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
        std::printf("%-40s %5.1f MB script: %7.1f MB more, %.2f times its size\n", k.what, mb,
                    static_cast<double>(peak - base) / 1024, static_cast<double>(peak - base) / 1024 / mb);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
