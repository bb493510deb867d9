// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: the options, their checks and --help.
#include "platform/host/options.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "platform/devices/video.h"
#include "platform/session/net.h"
#include "platform/net/version.h"

namespace host {
namespace {

// Turns the command line into an Options record, driven by a table in which each entry pairs an
// option's name and help text with a function that checks and stores its value. parse_options
// splits each argument into name and value, looks the name up, settles whether a value is due and
// calls that function. The first problem ends the parse with status 2. Rules that span several
// options, such as files that must differ or online roles that exclude each other, are tested
// after the loop, so the order of the arguments doesn't matter to them. The help text is printed
// from the same table.
struct Option {
    const char* name;
    const char* value;  // what the value is called in --help, or null for a flag
    const char* help;
    std::function<bool(Options&, const std::string&)> apply;  // false: a bad value
    bool value_optional = false;  // the next argument is its value unless it is an option
};

// Stores first and then judges: an empty value is still written to the field, but the false return
// makes parse_options stop with a complaint.
bool set_text(std::string& field, const std::string& value)
{
    field = value;
    return !value.empty();
}


// The field changes only when the whole text is a number within low to high, both included. With 1
// to 16, "16" is stored, while "16x" fails because the scan stops at the x, and "0" fails on the
// range.
bool parse_count(int& field, const std::string& v, long low, long high)
{
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // The empty text needs its own test, since strtol leaves `end` on the terminator there and
    // returns 0. A number too big for a long comes back as the largest long, which the range test
    // refuses.
    if (v.empty() || *end != '\0' || n < low || n > high) return false;
    field = static_cast<int>(n);
    return true;
}

// Only an exact, lower-case mode name matches; with anything else the scaling keeps its earlier
// value and the option is refused.
bool parse_scaling(Options& o, const std::string& v)
{
    constexpr std::pair<const char*, scaler::Scaling> modes[] = {
        {"fit", scaler::Scaling::fit}, {"integer", scaler::Scaling::integer}, {"nearest", scaler::Scaling::nearest}};
    for (const auto& [name, scaling] : modes)
        if (v == name) {
            o.scaling = scaling;
            return true;
        }
    return false;
}

// The order here is the order of the help. An entry that ends in `true` has an optional value; for
// a flag, the function gets an empty string and ignores it. An option given twice runs its
// function twice, so the later value replaces the earlier one.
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
    {"--scale", "N", "show the 640 x 480 screen N times enlarged (1 to 16)",
     [](Options& o, const std::string& v) { return parse_count(o.scale, v, 1, 16); }},
    {"--scaling", "MODE",
     "fit: the largest 4:3 area, sharp and even (the default); integer: whole multiples; nearest: uneven pixels",
     parse_scaling},
    {"--fullscreen", nullptr, "start in fullscreen",
     [](Options& o, const std::string&) { o.fullscreen = true; return true; }},
    {"--fullscreen-key", "KEY", "the key that toggles fullscreen, such as alt+return or f11; none turns it off",
     [](Options& o, const std::string& v) { return video::valid_toggle_key(v) && set_text(o.fullscreen_key, v); }},
    {"--audio-out", "FILE.wav", "also write the sound as heard into FILE.wav (16-bit PCM at the mix rate)",
     [](Options& o, const std::string& v) { return set_text(o.audio_out, v); }},
    {"--config", "FILE", "keep the settings in FILE, not ~/.config/kivo/kivo.cfg (also headless and in replays)",
     [](Options& o, const std::string& v) { return set_text(o.config, v); }},
    {"--defaults", nullptr, "start from the default settings, leaving the kept ones as they are",
     [](Options& o, const std::string&) { o.defaults = true; return true; }},
    {"--keytest", nullptr, "show the code of every key pressed and released, until the window is closed",
     [](Options& o, const std::string&) { o.keytest = true; return true; }},
    {"--host", "[[ADDR:]PORT]", "open an online session, as machine 0 (default: every interface, port 5486)",
     [](Options& o, const std::string& v) {
         o.hosting = true;
         o.host_address = v;
         net::Address where;
         return net::parse_address(v, false, where);
     },
     true},
    {"--join", "[HOST[:PORT][/ROOM]]",
     "join the online session of HOST (default port 5486), or without HOST the one on the local network; "
     "with /ROOM the room of a session server, with / alone a new room",
     [](Options& o, const std::string& v) {
         o.joining = true;
         o.join = v;
         net::Address where;
         // An empty value passes without being parsed, as it asks for the session on the local
         // network. Any other must parse and name a host.
         return v.empty() || (net::parse_address(v, true, where) && !where.host.empty());
     },
     true},
    {"--watch", "HOST[:PORT][/ROOM]", "watch the online session of HOST, or its ROOM, without playing: its keys reach no game",
     [](Options& o, const std::string& v) {
         net::Address where;
         // A watcher needs a room that exists, so "HOST/" with no room name is refused here,
         // though --join accepts that form. set_text comes last, so only an address that passed is
         // stored.
         return net::parse_address(v, true, where) && !where.host.empty() && (!where.to_room || !where.room.empty()) &&
                set_text(o.watch, v);
     }},
    {"--name", "NAME", "the name the other machines of a session see (default: the login name; 12 characters)",
     [](Options& o, const std::string& v) {
         o.name = v;
         return net::valid_name(v);
     }},
    {"--net-delay", "MS", "host or room: the lead of every key in the session, in ms (default: from the round trips)",
     [](Options& o, const std::string& v) { return parse_count(o.net_delay_ms, v, 1, 5000); }},
    {"--expect", "N", "host or room: start the clock only once N machines in all are in the session (1 to 6)",
     [](Options& o, const std::string& v) { return parse_count(o.expect, v, 1, 6); }},
};

void print_help()
{
    std::printf("Usage: kivo [OPTION]...\nKIVO, the worm game for up to six players at one keyboard.\n\n");
    for (const Option& opt : option_table) {
        std::string left = opt.name;
        if (opt.value) left += std::string(" ") + opt.value;
        // The left column is padded to 22 characters but never cut: "--watch HOST[:PORT][/ROOM]"
        // has 26, so its help text starts four columns further right.
        std::printf("  %-22s %s\n", left.c_str(), opt.help);
    }
    std::printf("  %-22s %s\n  %-22s %s\n", "--help", "show this help and exit", "--version",
                "show the version and exit");
    std::printf("\nOn the worm row of the menu, C hands the selected worm to the computer, and back.\n");
}

// Gives back the exit status 2, so that a caller can complain and return in one statement.
int complain(const std::string& what)
{
    std::fprintf(stderr, "kivo: %s (try kivo --help)\n", what.c_str());
    return 2;
}

bool same_file(const std::string& a, const std::string& b)
{
    // An empty name stands for an option that wasn't given, which can't clash with another.
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // This catches two names of one existing file, links included. An error, as when the files
    // don't exist, counts as no match here and leaves the decision to the path comparison below.
    if (std::filesystem::equivalent(a, b, ec)) return true;
    // Not there yet: the same place once the links on the way are followed.
    const std::filesystem::path place_a = std::filesystem::weakly_canonical(a, ec);
    // Has to be tested before the next call, which overwrites `ec`.
    if (ec) return false;
    const std::filesystem::path place_b = std::filesystem::weakly_canonical(b, ec);
    return !ec && place_a == place_b;
}

// The files that a run reads and writes must be apart: a record or a sound
// copy written over the script, or over each other, destroys it.
std::string shared_file(const Options& o)
{
    const std::pair<const char*, const std::string*> files[] = {
        {"--script", &o.script}, {"--record", &o.record}, {"--audio-out", &o.audio_out}};
    // Starting j after i compares each pair once: script with record, script with audio-out,
    // record with audio-out.
    for (size_t i = 0; i < std::size(files); ++i)
        for (size_t j = i + 1; j < std::size(files); ++j)
            if (same_file(*files[i].second, *files[j].second))
                return std::string(files[i].first) + " and " + files[j].first + " name the same file";
    return "";
}

// Names must match in full, so abbreviations are unknown options. The pointer leads into the
// static table and stays valid; null means no such option.
const Option* find_option(const std::string& name)
{
    for (const Option& opt : option_table)
        if (name == opt.name) return &opt;
    return nullptr;
}

// Returns -1 when the online options agree with each other, which parse_options passes on as its
// own "run the program" result.
int check_online_options(const Options& o)
{
#ifdef __EMSCRIPTEN__
    // Browsers have no UDP: the page can neither host nor search the local
    // network; it joins a server or a host by its address, over WebSocket.
    if (o.hosting || (o.joining && o.join.empty())) {
        std::fprintf(stderr, "kivo: online play in the browser comes through a server\n");
        return 2;
    }
#endif
    if (o.hosting && o.joining) return complain("--host and --join cannot be given together");
    if (!o.watch.empty() && (o.hosting || o.joining)) return complain("--watch cannot be given with --host or --join");
    net::Address joined;
    // `joined` is read only after a successful parse, thanks to the order of the && terms.
    const bool to_room = o.joining && net::parse_address(o.join, true, joined) && joined.to_room;
    // Zero means not given, since both options accept nothing below 1.
    if (!o.hosting && !to_room && (o.expect || o.net_delay_ms))
        return complain("--expect and --net-delay are the host's to give, or a room's first machine's");
    if (o.keytest && (o.hosting || o.joining || !o.watch.empty())) return complain("--keytest plays no session");
    return -1;
}

}  // namespace

// `opts` is filled as the arguments are read, so after a result other than -1 it may be half
// filled. --help and --version act as soon as they are reached, and later arguments go unread.
int parse_options(int argc, char** argv, Options& opts)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            print_help();
            return 0;
        }
        if (arg == "--version") {
            std::printf("kivo %s\n", program::version());
            return 0;
        }
        std::string value;
        bool has_value = false;
        // Only the first '=' splits, so a value may contain more of them: "--script=a=b" gives the
        // name "--script" and the value "a=b". `has_value` keeps "--script=" apart from
        // "--script", where the value is still to come.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        const Option* opt = find_option(arg);
        if (!opt) return complain("unknown option " + arg);
        if (opt->value_optional && !has_value) {
            // An argument that starts with '-' is left for the next round as an option of its own,
            // so "--host --headless" hosts with an empty value.
            if (i + 1 < argc && argv[i + 1][0] != '-') value = argv[++i];
        } else if (opt->value && !has_value) {
            if (i + 1 >= argc) return complain(arg + " needs " + opt->value);
            // A required value is taken whatever it looks like, even with a leading '-'.
            value = argv[++i];
        } else if (!opt->value && has_value) {
            return complain(arg + " takes no value");
        }
        if (!opt->apply(opts, value)) return complain("bad value for " + arg + ": " + value);
    }
    if (opts.headless && opts.script.empty()) return complain("--headless needs --script FILE");
    if (const std::string shared = shared_file(opts); !shared.empty()) return complain(shared);
    return check_online_options(opts);
}

}  // namespace host
