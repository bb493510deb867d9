/*
 * Turns the command line into an Options by way of one table, which also supplies the lines of the
 * help text. Each argument is looked up by name, given its value if it takes one, and handed to
 * the entry's function, which stores the value or refuses it. Arguments are handled left to right
 * and the first error ends the run, so opts may then be partly filled. A repeated option
 * overwrites its earlier value.
 */
#include "options.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "video.h"

#ifndef KIVO_VERSION
#define KIVO_VERSION "0"
#endif

namespace host {
namespace {

// An entry's `value` does two jobs: it is the placeholder in the help text, and its being null or
// not decides whether parse_options takes a value.
struct Option {
    const char* name;
    const char* value;  // what the value is called in --help, or null for a flag
    const char* help;
    // A flag's function is called with an empty string, which it ignores.
    std::function<bool(Options&, const std::string&)> apply;  // false: a bad value
};

// An empty value is refused, as in "--script=", though the field has already been overwritten by
// then.
bool set_text(std::string& field, const std::string& value)
{
    field = value;
    return !value.empty();
}

bool parse_scale(Options& o, const std::string& v)
{
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // `*end` catches trailing characters: "4x" stops at the x and is refused. A number too large
    // for long comes back as LONG_MAX and fails the upper bound, so the cast to int can't
    // overflow.
    if (v.empty() || *end != '\0' || n < 1 || n > 16) return false;
    o.scale = static_cast<int>(n);
    return true;
}

bool parse_scaling(Options& o, const std::string& v)
{
    if (v != "fit" && v != "integer") return false;
    o.integer_scaling = v == "integer";
    return true;
}

const Option option_table[] = {
    {"--headless", nullptr, "run without a window or sound device, on a virtual clock (needs --script)",
     [](Options& o, const std::string&) { o.headless = true; return true; }},
    {"--script", "FILE", "carry out the timed lines of FILE: key presses, shots, a recorded session",
     [](Options& o, const std::string& v) { return set_text(o.script, v); }},
    {"--shots", "DIR", "write the pictures of the screen taken by the script into DIR",
     [](Options& o, const std::string& v) { return set_text(o.shots, v); }},
    {"--data", "DIR", "read the game's data files, SOUND.CFG included, from DIR",
     [](Options& o, const std::string& v) { return set_text(o.data, v); }},
    {"--record", "FILE", "write the session into FILE as a script that replays it",
     [](Options& o, const std::string& v) { return set_text(o.record, v); }},
    {"--scale", "N", "show the 640 x 480 screen N times enlarged (1 to 16)", parse_scale},
    {"--scaling", "MODE", "fit: the largest 4:3 area of the window (the default); integer: whole multiples only",
     parse_scaling},
    {"--fullscreen", nullptr, "start in fullscreen",
     [](Options& o, const std::string&) { o.fullscreen = true; return true; }},
    {"--fullscreen-key", "KEY", "the key that toggles fullscreen, such as alt+return or f11; none turns it off",
     [](Options& o, const std::string& v) { return video::valid_toggle_key(v) && set_text(o.fullscreen_key, v); }},
    {"--audio-out", "FILE.wav", "also write the sound as heard into FILE.wav (16-bit PCM at the mix rate)",
     [](Options& o, const std::string& v) { return set_text(o.audio_out, v); }},
    {"--keytest", nullptr, "show the code of every key pressed and released, until the window is closed",
     [](Options& o, const std::string&) { o.keytest = true; return true; }},
};

void print_help()
{
    std::printf("Usage: kivo [OPTION]...\nKIVO, the worm game for up to six players at one keyboard.\n\n");
    for (const Option& opt : option_table) {
        std::string left = opt.name;
        if (opt.value) left += std::string(" ") + opt.value;
        std::printf("  %-22s %s\n", left.c_str(), opt.help);
    }
    std::printf("  %-22s %s\n  %-22s %s\n", "--help", "show this help and exit", "--version",
                "show the version and exit");
    std::printf("\nOn the worm row of the menu, C hands the selected worm to the computer, and back.\n");
}

// Returns the exit status 2, so that a caller can report and leave in one statement.
int complain(const std::string& what)
{
    std::fprintf(stderr, "kivo: %s (try kivo --help)\n", what.c_str());
    return 2;
}

// Only a whole name matches; "--scal" finds nothing.
const Option* find_option(const std::string& name)
{
    for (const Option& opt : option_table)
        if (name == opt.name) return &opt;
    return nullptr;
}

}  // namespace

int parse_options(int argc, char** argv, Options& opts)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            print_help();
            return 0;
        }
        if (arg == "--version") {
            std::printf("kivo %s\n", KIVO_VERSION);
            return 0;
        }
        std::string value;
        bool has_value = false;
        // Splits at the first '=' only: "--script=a=b" gives the name "--script" and the value
        // "a=b".
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        const Option* opt = find_option(arg);
        if (!opt) return complain("unknown option " + arg);
        if (opt->value && !has_value) {
            if (i + 1 >= argc) return complain(arg + " needs " + opt->value);
            // The next argument is taken whatever it looks like, even with leading dashes, and
            // `++i` keeps the loop from reading it as an option.
            value = argv[++i];
        } else if (!opt->value && has_value) {
            return complain(arg + " takes no value");
        }
        if (!opt->apply(opts, value)) return complain("bad value for " + arg + ": " + value);
    }
    // Checked after the loop, so that --headless and --script may come in either order.
    if (opts.headless && opts.script.empty()) return complain("--headless needs --script FILE");
    return -1;
}

}  // namespace host
