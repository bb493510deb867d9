// SPDX-License-Identifier: GPL-2.0-or-later
// The kept settings: the worm slots and the four options as a short text
// that a person can read, and back again.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "computer/computer.h"
#include "input/kscan.h"
#include "platform/files/config.h"
#include "title.h"

namespace {

constexpr int settings_version = 1;
constexpr const char* version_word = "kivo-settings";

const char* const heading =
    "# KIVO's kept settings: each worm on or off, the key codes of its left and\n"
    "# right key (kivo --keytest shows them), computer when the computer steers\n"
    "# it; then the options.\n";
// A word of the file for a text of the options menu: "hole points : " is
// "hole-points", "far apart" is "far-apart".
std::string word_for(const char* text)
{
    std::string w = text;
    while (!w.empty() && (w.back() == ' ' || w.back() == ':')) w.pop_back();
    std::replace(w.begin(), w.end(), ' ', '-');
    return w;
}

// The options menu's rows with a choice, in menu order.
std::vector<const Item*> choice_rows()
{
    std::vector<const Item*> rows;
    for (int i = 0; i < Options.num_items; ++i)
        if (Options.items[i].type == ItemChoice) rows.push_back(&Options.items[i]);
    return rows;
}

const DataChoice& choice_of(const Item* row)
{
    return *static_cast<const DataChoice*>(row->data);
}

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

// What a text of settings says, before any of it is used.
struct Parsed {
    bool version_seen = false;
    bool worm_seen[max_players] = {};
    int in_game[max_players] = {};
    int keyl[max_players] = {};
    int keyr[max_players] = {};
    int computer[max_players] = {};
    std::vector<int> choice;  // by options row; -1 until seen
};

std::string parse_worm(const std::vector<std::string>& w, Parsed& p)
{
    const bool computer = w.size() == 6 && w[5] == "computer";
    const long n = w.size() == 5 || computer ? number(w[1], max_players) : -1;
    if (n < 1 || (w[2] != "on" && w[2] != "off"))
        return "a worm line is: worm 1 to 6, on or off, two key codes, and computer for a computer worm";
    if (p.worm_seen[n - 1]) return "worm " + w[1] + " twice";
    const long left = number(w[3], 255), right = number(w[4], 255);
    if (left < 0 || right < 0) return "no key has the code " + (left < 0 ? w[3] : w[4]);
    p.worm_seen[n - 1] = true;
    p.in_game[n - 1] = w[2] == "on";
    p.keyl[n - 1] = static_cast<int>(left);
    p.keyr[n - 1] = static_cast<int>(right);
    p.computer[n - 1] = computer;
    return "";
}

// Returns "" when the line is a choice of the options menu.
std::string parse_choice(const std::vector<std::string>& w, Parsed& p)
{
    const std::vector<const Item*> rows = choice_rows();
    for (size_t r = 0; r < rows.size(); ++r) {
        if (w[0] != word_for(rows[r]->name)) continue;
        if (p.choice[r] >= 0) return w[0] + " twice";
        const DataChoice& dc = choice_of(rows[r]);
        for (int c = 0; c < dc.num_opt; ++c)
            if (w.size() == 2 && w[1] == word_for(dc.first_opt[c])) p.choice[r] = c;
        return p.choice[r] >= 0 ? "" : "no such choice for " + w[0];
    }
    return "unknown line";
}

std::string parse_line(const std::vector<std::string>& w, Parsed& p)
{
    if (!p.version_seen) {
        const long version = w.size() == 2 && w[0] == version_word ? number(w[1], 999999999) : -1;
        if (version < 1) return "not kivo's settings";
        if (version > settings_version) return "written by a newer kivo, settings version " + w[1];
        p.version_seen = true;
        return "";
    }
    if (w[0] == "worm") return parse_worm(w, p);
    return parse_choice(w, p);
}

std::string parse(const std::string& text, Parsed& p)
{
    p.choice.assign(choice_rows().size(), -1);
    std::istringstream in(text);
    int number_of_line = 0;
    for (std::string line; std::getline(in, line);) {
        ++number_of_line;
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        const std::string why = parse_line(w, p);
        if (!why.empty()) return "line " + std::to_string(number_of_line) + ": " + why;
    }
    if (!p.version_seen) return "not kivo's settings";
    for (int i = 0; i < max_players; ++i)
        if (!p.worm_seen[i]) return "no line for worm " + std::to_string(i + 1);
    const std::vector<const Item*> rows = choice_rows();
    for (size_t r = 0; r < rows.size(); ++r)
        if (p.choice[r] < 0) return "no line for " + word_for(rows[r]->name);
    return "";
}

}  // namespace

std::string settings_text(const playertype* worms)
{
    std::ostringstream out;
    out << heading << version_word << ' ' << settings_version << '\n';
    for (int i = 0; i < max_players; ++i) {
        const playertype& w = worms[i];
        const int keyl = is_computer(i) ? computer_slot[i].human_keyl : w.keyl;
        const int keyr = is_computer(i) ? computer_slot[i].human_keyr : w.keyr;
        out << "worm " << i + 1 << ' ' << (w.in_game ? "on" : "off") << ' ' << keyl << ' ' << keyr;
        if (is_computer(i)) out << " computer";
        if (keyl || keyr) out << "  # " << readable_name(keyl) << ", " << readable_name(keyr);
        out << '\n';
    }
    for (const Item* row : choice_rows()) {
        const DataChoice& dc = choice_of(row);
        out << word_for(row->name) << ' ' << word_for(dc.first_opt[dc.cur_opt]) << '\n';
    }
    return out.str();
}

std::string restore_settings(const std::string& text, playertype* worms)
{
    Parsed p;
    const std::string why = parse(text, p);
    if (!why.empty()) return why;
    for (int i = 0; i < max_players; ++i) {
        computer_slot[i] = {p.computer[i], p.keyl[i], p.keyr[i]};
        worms[i].in_game = p.in_game[i];
        worms[i].keyl = p.computer[i] ? computer_left_key(i) : p.keyl[i];
        worms[i].keyr = p.computer[i] ? computer_right_key(i) : p.keyr[i];
    }
    const std::vector<const Item*> rows = choice_rows();
    for (size_t r = 0; r < rows.size(); ++r) static_cast<DataChoice*>(rows[r]->data)->cur_opt = p.choice[r];
    return "";
}

void restore_kept_settings(playertype* worms)
{
    const std::string& text = config::restored();
    if (text.empty()) return;
    const std::string why = restore_settings(text, worms);
    if (!why.empty()) config::refuse(why);
}

void keep_settings(const playertype* worms)
{
    config::keep(settings_text(worms));
}
