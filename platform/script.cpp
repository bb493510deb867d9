/*
 * Turns script text into timed lines and carries them out as the program clock passes them. load
 * parses the text, sorts it by time and takes the settings lines out into a text of their own; the
 * rest waits in one time-ordered list with an index to the next line due. run_due moves that index
 * forward and hands each line to the keyboard, the screen pictures, the host or the BIOS tick
 * count. add may put in lines while the script runs, but only behind the index.
 */
#include "script.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "dos.h"
#include "host.h"
#include "keyboard.h"
#include "record.h"
#include "shot.h"

namespace script {
namespace {

std::vector<Line> lines;
// Lines before this index have been carried out but stay in `lines`, so last_time_us still knows
// the last of them.
size_t next_line = 0;
bool have_script = false;
std::string settings_lines;

// Accepts bare digits only, with no sign, prefix or blank. The limit is checked after each digit,
// so `value` never grows far beyond `max` and cannot wrap with the limits used here.
bool parse_number(const std::string& word, int base, uint64_t max, uint64_t& value)
{
    if (word.empty() || word.size() > 16) return false;
    value = 0;
    for (char c : word) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * base + digit;
        if (value > max) return false;
    }
    return true;
}

// Milliseconds with up to three decimals, as microseconds.
bool parse_time(const std::string& word, uint64_t& us)
{
    const size_t dot = word.find('.');
    uint64_t ms = 0, fraction = 0;
    // Without a dot, substr takes the whole word. The limit of 2^53 ms keeps the time in
    // microseconds, about 9.007e18, within an int64_t.
    if (!parse_number(word.substr(0, dot), 10, uint64_t{1} << 53, ms)) return false;
    if (dot != std::string::npos) {
        const std::string digits = word.substr(dot + 1);
        if (digits.size() > 3 || !parse_number(digits, 10, 999, fraction)) return false;
        // Missing decimals count as zeros: "1.5" reads 5, which becomes 50 and then 500, so the
        // time is 1500 us. A dot with no digit before or after it is refused, because parse_number
        // takes no empty word.
        for (size_t i = digits.size(); i < 3; ++i) fraction *= 10;
    }
    us = ms * 1000 + fraction;
    return true;
}

bool safe_shot_name(const std::string& name)
{
    // The name becomes a file name: with no slash and no leading dot it cannot point into another
    // directory.
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

// Fills `line` from the words after the time; returns "" or what is wrong.
std::string parse_action(const std::vector<std::string>& words, Line& line)
{
    const std::string& verb = words[1];
    const size_t args = words.size() - 2;
    uint64_t n = 0;
    if (verb == "press" || verb == "release") {
        // The count is tested first, so words[2] is read only when it exists.
        if (args != 1 || !parse_number(words[2], 10, 255, n)) return verb + " needs one key code from 0 to 255";
        line.bytes = key_bytes(static_cast<int>(n), verb == "press");
        return "";
    }
    if (verb == "bytes") {
        if (args == 0) return "bytes needs at least one byte";
        for (size_t i = 2; i < words.size(); ++i) {
            if (words[i].size() > 2 || !parse_number(words[i], 16, 255, n)) return "bad byte " + words[i];
            line.bytes.push_back(static_cast<uint8_t>(n));
        }
        return "";
    }
    if (verb == "shot") {
        if (args != 1 || !safe_shot_name(words[2])) return "shot needs one name of letters, digits, '_', '-' and '.'";
        line.kind = Line::Kind::Shot;
        line.name = words[2];
        return "";
    }
    if (verb == "close") {
        if (args != 0) return "close takes nothing more";
        line.kind = Line::Kind::Close;
        return "";
    }
    if (verb == "settings") {
        line.kind = Line::Kind::Settings;
        // The words are joined with single blanks, so runs of blanks in a settings line shrink to
        // one.
        for (size_t i = 2; i < words.size(); ++i) line.name += (i > 2 ? " " : "") + words[i];
        return "";
    }
    if (verb == "biostime") {
        if (args != 1 || !parse_number(words[2], 10, dos::ticks_per_day - 1, n))
            return "biostime needs one tick count from 0 to " + std::to_string(dos::ticks_per_day - 1);
        line.kind = Line::Kind::Biostime;
        line.ticks = static_cast<long>(n);
        return "";
    }
    return "unknown action " + verb;
}

void carry_out(const Line& line)
{
    switch (line.kind) {
    case Line::Kind::Bytes:
        for (uint8_t b : line.bytes) keyboard::deliver(b);
        break;
    case Line::Kind::Shot:
        record::shot(line.name);
        shot::write(line.name);
        break;
    case Line::Kind::Close:
        host::request_close();
        break;
    case Line::Kind::Biostime:
        dos::replay_biostime(line.ticks);
        break;
    case Line::Kind::Settings:  // taken at load
        break;
    }
}

}  // namespace

// Adds to `out` without clearing it. On a bad line it stops there, with the lines before it
// already in `out` and not yet sorted.
bool parse(const std::string& text, std::vector<Line>& out, std::string& error)
{
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        // The comment sign counts anywhere in the line, even inside the text of a settings line.
        raw = raw.substr(0, raw.find('#'));
        std::istringstream words_in(raw);
        std::vector<std::string> words;
        for (std::string w; words_in >> w;) words.push_back(w);
        if (words.empty()) continue;
        Line line;
        uint64_t us = 0;
        std::string problem;
        if (words.size() < 2) problem = "a line needs a time and an action";
        else if (!parse_time(words[0], us)) problem = "bad time " + words[0];
        else problem = parse_action(words, line);
        if (problem.empty() && line.kind == Line::Kind::Settings && us != 0) problem = "settings lines come at time 0";
        if (!problem.empty()) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        line.time_us = static_cast<int64_t>(us);
        out.push_back(std::move(line));
    }
    // The sort must be stable: lines with the same time are carried out in the order they were
    // written, as a press and its release may need.
    std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) { return a.time_us < b.time_us; });
    return true;
}

std::string load(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot read script " + path;
    std::ostringstream text;
    text << file.rdbuf();
    std::string error;
    if (!parse(text.str(), lines, error)) return "script " + path + " " + error;
    const auto is_settings = [](const Line& l) { return l.kind == Line::Kind::Settings; };
    for (const Line& l : lines)
        if (is_settings(l)) settings_lines += l.name + "\n";
    // Only after this does the list hold nothing but lines for run_due; next_time_us would
    // otherwise report the settings lines at time 0.
    std::erase_if(lines, is_settings);
    have_script = true;
    return "";
}

const std::string& settings_text()
{
    return settings_lines;
}

bool loaded()
{
    return have_script;
}

void add(Line line)
{
    // The search starts at the next line, so a line whose time has already passed is still carried
    // out, at the next run_due. Among lines of equal time the new one goes last.
    const auto at = std::upper_bound(lines.begin() + static_cast<std::ptrdiff_t>(next_line), lines.end(), line.time_us,
                                     [](int64_t t, const Line& l) { return t < l.time_us; });
    lines.insert(at, std::move(line));
}

int64_t next_time_us()
{
    return next_line < lines.size() ? lines[next_line].time_us : std::numeric_limits<int64_t>::max();
}

int64_t last_time_us()
{
    return lines.empty() ? 0 : lines.back().time_us;
}

void run_due(int64_t now_us)
{
    while (next_line < lines.size() && lines[next_line].time_us <= now_us) carry_out(lines[next_line++]);
}

std::vector<uint8_t> key_bytes(int code, bool press)
{
    // The top bit marks a release, and the low seven bits name the key. Code 156 pressed gives E0
    // 1C, and released E0 9C; code 28 gives the same without the E0.
    const auto byte = static_cast<uint8_t>((code & 0x7F) | (press ? 0 : 0x80));
    if (code >= 128) return {0xE0, byte};
    return {byte};
}

std::string format_time(int64_t time_us)
{
    const std::string ms = std::to_string(time_us / 1000);
    if (time_us % 1000 == 0) return ms;
    // Adding 1000 keeps the leading zeros: 2005 us leaves 5, which becomes "1005" and, without its
    // first digit, "005", so the result is "2.005".
    const std::string fraction = std::to_string(1000 + time_us % 1000);
    return ms + "." + fraction.substr(1);
}

}  // namespace script
