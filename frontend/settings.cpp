// SPDX-License-Identifier: GPL-2.0-or-later
// The kept settings: the worm slots, the computer's levels and the four
// options as a short text that a person can read, and back again.
#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "computer/computer.h"
#include "input/kscan.h"
#include "platform/files/config.h"
#include "title.h"

namespace {

// The file's form. A setting added to the table needs no new number: an
// older version keeps the lines it does not know, and reads a file of a
// higher number as far as it knows the lines.
constexpr int settings_version = 1;
constexpr const char* version_word = "kivo-settings";

const char* const heading =
    "# KIVO's kept settings: each worm on or off, the key codes of its left and\n"
    "# right key (kivo --keytest shows them), computer when the computer steers\n"
    "# it; then the options.\n";
const char* const slot_form =
    "a worm line is: worm 1 to 6, on or off, two key codes, and computer for a computer worm";

// A setting with a word for each of its choices. The key and the words are
// the file's own: they stay as they are whatever the menus come to call the
// setting and its choices, so that every older file reads the same. A setting
// that a later version adds is one more row here.
struct ChoiceSetting {
    const char* key;
    // A line "worm N KEY WORD" for each worm whose choice is not the default,
    // so that a file written before the setting existed is written back as it
    // was; else one line "KEY WORD".
    bool per_worm;
    std::vector<std::string> words;  // by choice number, from `first`
    int& (*choice)(int worm);        // where the game holds it
    int first = 0;                   // the choice number of the first word
};

const ChoiceSetting choice_settings[] = {
    {"hole-points", false, {"none", "one"}, [](int) -> int& { return data2_1.cur_opt; }},
    {"speed", false, {"slow", "normal", "frantic"}, [](int) -> int& { return data2_2.cur_opt; }},
    {"gap-spacing", false, {"close", "normal", "far-apart"}, [](int) -> int& { return data2_3.cur_opt; }},
    {"gap-size", false, {"small", "normal", "large"}, [](int) -> int& { return data2_4.cur_opt; }},
    {"computer-level", true, {"1", "2", "3", "4", "5"}, [](int worm) -> int& { return computer_slot[worm].level; },
     lowest_level},
};
constexpr size_t setting_count = std::size(choice_settings);

// Every choice setting's choice, by setting and worm (a setting of the whole
// game at worm 0).
using Choices = std::array<std::array<int, max_players>, setting_count>;

int places_of(const ChoiceSetting& s)
{
    return s.per_worm ? max_players : 1;
}

Choices current_choices()
{
    Choices c{};
    for (size_t s = 0; s < setting_count; ++s)
        for (int w = 0; w < places_of(choice_settings[s]); ++w) c[s][w] = choice_settings[s].choice(w);
    return c;
}

// What the game starts with when no settings are kept: the choices as the
// program loads, read before main() and before anything can change them
// (the menus' choices are constant-initialised).
const Choices default_choices = current_choices();

// The lines of a newer version that this one does not know, as they were,
// and the newer version's number: written back after this version's lines.
std::vector<std::string> kept_lines;
int kept_version = settings_version;

// A key's name for the reader of the file, in UTF-8.
std::string readable_name(int code)
{
    const char* name = GetAscii(code);
    if (!name) return "no name";
    std::string out;
    for (const char* c = name; *c; ++c) {
        switch (static_cast<unsigned char>(*c)) {
        case 0x8E: out += "\u00C4"; break;
        case 0x8F: out += "\u00C5"; break;
        case 0x99: out += "\u00D6"; break;
        default: out += *c; break;
        }
    }
    return out;
}

std::vector<std::string> words_of(const std::string& line)
{
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A whole number from 0 to `max` written in decimal digits; -1 for any other word.
long number(const std::string& w, long max)
{
    if (w.empty() || w.size() > 9 || !std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const long n = std::stol(w);
    return n <= max ? n : -1;
}

// A worm slot: on or off, its player's keys, and whether the computer steers
// it. The default is off, without keys, a player's.
struct Slot {
    int in_game = 0;
    int keyl = 0;
    int keyr = 0;
    int computer = 0;
};

// What a text of settings says, before any of it is used: the defaults but
// for its lines.
struct Parsed {
    int version = 0;
    Slot slots[max_players] = {};
    bool slot_seen[max_players] = {};
    Choices choices = default_choices;
    std::array<std::array<bool, max_players>, setting_count> choice_seen = {};
    std::vector<std::string> unknown;  // lines of a newer version, as they were
    std::vector<std::string> unused;   // "line N (why)"
};

// The choice setting of that key, or setting_count.
size_t setting_named(const std::string& key, bool per_worm)
{
    for (size_t s = 0; s < setting_count; ++s)
        if (choice_settings[s].per_worm == per_worm && key == choice_settings[s].key) return s;
    return setting_count;
}

// w[at] is the choice of setting `s` for `worm`, w[0] to w[at - 1] its name.
std::string parse_choice(size_t s, int worm, const std::vector<std::string>& w, size_t at, Parsed& p)
{
    std::string name = w[0];
    for (size_t i = 1; i < at; ++i) name += ' ' + w[i];
    if (p.choice_seen[s][worm]) return name + " twice";
    const std::vector<std::string>& words = choice_settings[s].words;
    const auto word = w.size() == at + 1 ? std::find(words.begin(), words.end(), w[at]) : words.end();
    if (word == words.end()) return "no such choice for " + name;
    p.choices[s][worm] = choice_settings[s].first + static_cast<int>(word - words.begin());
    p.choice_seen[s][worm] = true;
    return "";
}

std::string parse_slot(const std::vector<std::string>& w, int worm, Parsed& p)
{
    const bool computer = w.size() == 6 && w[5] == "computer";
    if (w.size() != 5 && !computer) return slot_form;
    if (p.slot_seen[worm]) return "worm " + w[1] + " twice";
    const long left = number(w[3], 255), right = number(w[4], 255);
    if (left < 0 || right < 0) return "no key has the code " + (left < 0 ? w[3] : w[4]);
    p.slot_seen[worm] = true;
    p.slots[worm] = {w[2] == "on", static_cast<int>(left), static_cast<int>(right), computer};
    return "";
}

std::string parse_worm_line(const std::vector<std::string>& w, const std::string& line, Parsed& p)
{
    const long n = w.size() >= 3 ? number(w[1], max_players) : -1;
    if (n < 1) return slot_form;
    const int worm = static_cast<int>(n - 1);
    if (w[2] == "on" || w[2] == "off") return parse_slot(w, worm, p);
    if (const size_t s = setting_named(w[2], true); s < setting_count) return parse_choice(s, worm, w, 3, p);
    p.unknown.push_back(line);
    return "";
}

// "" when the line is used or kept as a newer version's, else why it is not used.
std::string parse_line(const std::vector<std::string>& w, const std::string& line, Parsed& p)
{
    if (w[0] == version_word) return std::string(version_word) + " twice";
    if (w[0] == "worm") return parse_worm_line(w, line, p);
    if (const size_t s = setting_named(w[0], false); s < setting_count) return parse_choice(s, 0, w, 1, p);
    p.unknown.push_back(line);
    return "";
}

// The version line's number; 0 when the line is none.
int version_of(const std::vector<std::string>& w)
{
    const long version = w.size() == 2 && w[0] == version_word ? number(w[1], 999999999) : -1;
    return version >= 1 ? static_cast<int>(version) : 0;
}

// "" when the text is kivo's settings, else why not.
std::string parse(const std::string& text, Parsed& p)
{
    std::istringstream in(text);
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        if (p.version == 0) {
            p.version = version_of(w);
            if (p.version == 0) return "line " + std::to_string(line_number) + ": not kivo's settings";
            continue;
        }
        const std::string why = parse_line(w, line, p);
        if (!why.empty()) p.unused.push_back("line " + std::to_string(line_number) + " (" + why + ")");
    }
    return p.version ? "" : "not kivo's settings";
}

// The first few unused lines in one line of text.
std::string list_of(const std::vector<std::string>& unused)
{
    constexpr size_t shown = 3;
    std::string list;
    for (size_t i = 0; i < unused.size() && i < shown; ++i) list += (i ? "; " : "") + unused[i];
    if (unused.size() > shown) list += "; and " + std::to_string(unused.size() - shown) + " more";
    return list;
}

std::string slot_line(const playertype* worms, int i)
{
    const playertype& w = worms[i];
    const int keyl = is_computer(i) ? computer_slot[i].human_keyl : w.keyl;
    const int keyr = is_computer(i) ? computer_slot[i].human_keyr : w.keyr;
    std::string line = "worm " + std::to_string(i + 1) + (w.in_game ? " on " : " off ") + std::to_string(keyl) + ' ' +
                       std::to_string(keyr);
    if (is_computer(i)) line += " computer";
    if (keyl || keyr) line += "  # " + readable_name(keyl) + ", " + readable_name(keyr);
    return line + '\n';
}

std::string choice_line(const ChoiceSetting& s, int worm)
{
    const std::string word = s.words[static_cast<size_t>(s.choice(worm) - s.first)];
    return (s.per_worm ? "worm " + std::to_string(worm + 1) + ' ' : "") + s.key + ' ' + word + '\n';
}

}  // namespace

std::string settings_text(const playertype* worms)
{
    std::string text = heading;
    text += std::string(version_word) + ' ' + std::to_string(std::max(kept_version, settings_version)) + '\n';
    for (int i = 0; i < max_players; ++i) {
        text += slot_line(worms, i);
        for (size_t s = 0; s < setting_count; ++s)
            if (choice_settings[s].per_worm && choice_settings[s].choice(i) != default_choices[s][i])
                text += choice_line(choice_settings[s], i);
    }
    for (const ChoiceSetting& s : choice_settings)
        if (!s.per_worm) text += choice_line(s, 0);
    // A newer version's lines, as many as fit: the file is never too long to read.
    for (const std::string& line : kept_lines) {
        if (text.size() + line.size() + 1 > config::longest_text) break;
        text += line + '\n';
    }
    return text;
}

int restore_settings(const std::string& text, playertype* worms, std::string& why)
{
    Parsed p;
    why = parse(text, p);
    if (!why.empty()) return 1;
    for (int i = 0; i < max_players; ++i) {
        const Slot& slot = p.slots[i];
        computer_slot[i].on = slot.computer;
        computer_slot[i].human_keyl = slot.keyl;
        computer_slot[i].human_keyr = slot.keyr;
        worms[i].in_game = slot.in_game;
        worms[i].keyl = slot.computer ? computer_left_key(i) : slot.keyl;
        worms[i].keyr = slot.computer ? computer_right_key(i) : slot.keyr;
    }
    for (size_t s = 0; s < setting_count; ++s)
        for (int w = 0; w < places_of(choice_settings[s]); ++w) choice_settings[s].choice(w) = p.choices[s][w];
    kept_lines = std::move(p.unknown);
    kept_version = p.version;
    why = list_of(p.unused);
    return 0;
}

void restore_kept_settings(playertype* worms)
{
    const std::string& text = config::restored();
    if (text.empty()) return;
    std::string why;
    if (restore_settings(text, worms, why) != 0) config::refuse(why);
    else if (!why.empty()) config::note_unused(why);
}

void keep_settings(const playertype* worms)
{
    config::keep(settings_text(worms));
}
