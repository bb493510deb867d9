// SPDX-License-Identifier: GPL-2.0-or-later
// Scripts: parsing them and carrying out their lines on the program clock.
#include "platform/session/script.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/dos/dos.h"
#include "platform/files/files.h"
#include "platform/machine/key_bytes.h"
#include "platform/session/net.h"
#include "platform/session/shot.h"

namespace script {
namespace {

// A Line keeps its size in a uint16_t, so one line can refer to at most 65535 bytes of the store;
// a longer run of key bytes has to be split over several lines.
constexpr size_t max_line_bytes = std::numeric_limits<uint16_t>::max();
// Of a word quoted in a complaint.
constexpr size_t longest_quote = 60;

// Lines hold offsets into current.store rather than pointers, so they stay right when the store
// grows and moves. The lines before next_line have been carried out; those from it on are still to
// come and are kept in time order.
Script current;
size_t next_line = 0;
bool have_script = false;
std::string settings_lines;
void (*close_hook)() = nullptr;

// The words of a line, split at white space as a stream reads them.
class Words {
public:
    // Only a view is kept, so the text must outlive the Words object.
    explicit Words(std::string_view line) : rest_(line) {}
    bool next(std::string_view& word)
    {
        // The range from tab to carriage return also takes in the '\r' that a CRLF file leaves at
        // the end of each line.
        const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        const auto start = std::find_if_not(rest_.begin(), rest_.end(), space);
        const auto end = std::find_if(start, rest_.end(), space);
        const auto from = static_cast<size_t>(start - rest_.begin()), to = static_cast<size_t>(end - rest_.begin());
        word = rest_.substr(from, to - from);
        // Only what was read is dropped; the space after the word is skipped by the next call. At
        // the end of the line both iterators meet, the word is empty and the result is false.
        rest_.remove_prefix(to);
        return !word.empty();
    }
    // This uses up a word when there is one, so it belongs after the last argument has been read.
    bool done()
    {
        std::string_view more;
        return !next(more);
    }

private:
    std::string_view rest_;
};

// A word as a complaint shows it: bytes that are not printable ASCII, such
// as a terminal's escape sequences, as \xHH, and a long word cut short.
std::string printable(std::string_view word)
{
    std::string shown;
    // The cut counts bytes before they are escaped, so 60 unprintable bytes show as 240 characters
    // and the dots. Taking each as unsigned keeps bytes from 0x80 up out of the printable range
    // and their hex at two digits.
    for (const unsigned char c : word.substr(0, longest_quote)) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return word.size() > longest_quote ? shown + "..." : shown;
}

bool parse_number(std::string_view word, int base, uint64_t max, uint64_t& value)
{
    // Sixteen digits bound the work, leading zeros included: seventeen zeros are refused although
    // their value is 0.
    if (word.empty() || word.size() > 16) return false;
    value = 0;
    for (char c : word) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * base + digit;
        // Checking after each digit stops the value before it can overflow: it never exceeds max
        // before the next multiplication, and the largest max used here is 2^53.
        if (value > max) return false;
    }
    return true;
}

// Milliseconds with up to three decimals, as microseconds.
bool parse_time(std::string_view word, uint64_t& us)
{
    // Without a dot, find gives npos and substr takes the whole word. Both sides of a dot need a
    // digit, since parse_number refuses an empty word: "1." and ".5" are bad times.
    const size_t dot = word.find('.');
    uint64_t ms = 0, fraction = 0;
    if (!parse_number(word.substr(0, dot), 10, uint64_t{1} << 53, ms)) return false;
    if (dot != std::string_view::npos) {
        const std::string_view digits = word.substr(dot + 1);
        if (digits.size() > 3 || !parse_number(digits, 10, 999, fraction)) return false;
        // Missing decimals count as zeros: for "1.5" the fraction goes from 5 to 50 to 500, which
        // gives 1500 microseconds.
        for (size_t i = digits.size(); i < 3; ++i) fraction *= 10;
    }
    us = ms * 1000 + fraction;
    return true;
}

// With no slash and no leading dot, a name can be neither a path into another directory nor "..".
bool safe_shot_name(std::string_view name)
{
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

void add_line(Script& s, int64_t time_us, Line::Kind kind, size_t at, size_t size)
{
    // Offset and size are narrowed here, so the callers must have checked the size against 16
    // bits.
    s.lines.push_back(Line{time_us, static_cast<uint32_t>(at), static_cast<uint16_t>(size), kind});
}

// The lines of the key bytes at the end of the store, from `from` on, at most
// max_line_bytes each.
template <class Add>
void byte_lines(const Script& s, int64_t time_us, size_t from, Add add)
{
    // 70000 bytes become two lines, of 65535 and 4465 bytes, both at the same time; no bytes give
    // no line.
    for (; from < s.store.size(); from += max_line_bytes)
        add(Line{time_us, static_cast<uint32_t>(from),
                 static_cast<uint16_t>(std::min(max_line_bytes, s.store.size() - from)), Line::Kind::Bytes});
}

// Appends without regard to time, which is enough while parsing because parse() sorts at the end;
// once the script runs, insert() is used instead.
void add_stored_bytes(Script& s, int64_t time_us, size_t from)
{
    byte_lines(s, time_us, from, [&s](const Line& line) { s.lines.push_back(line); });
}

void store_key(Script& s, int code, bool press)
{
    for (uint8_t b : key_bytes::of(code, press)) s.store += static_cast<char>(b);
}

// Adds the line of the action that the words after the time make; returns ""
// or what is wrong.
std::string parse_action(std::string_view verb, Words& words, int64_t time_us, Script& s)
{
    std::string_view arg;
    uint64_t n = 0;
    // The action's data starts here in the store, and what the store has grown by since then is
    // its size.
    const size_t at = s.store.size();
    if (verb == "press" || verb == "release") {
        if (!words.next(arg) || !parse_number(arg, 10, 255, n) || !words.done())
            return std::string(verb) + " needs one key code from 0 to 255";
        store_key(s, static_cast<int>(n), verb == "press");
        add_stored_bytes(s, time_us, at);
        return "";
    }
    if (verb == "bytes") {
        // All bytes of one action form one run: "bytes E0 48" stores two bytes under a single
        // line, so they are handed on together.
        while (words.next(arg)) {
            if (arg.size() > 2 || !parse_number(arg, 16, 255, n)) return "bad byte " + printable(arg);
            s.store += static_cast<char>(n);
        }
        if (s.store.size() == at) return "bytes needs at least one byte";
        add_stored_bytes(s, time_us, at);
        return "";
    }
    if (verb == "shot") {
        if (!words.next(arg) || !safe_shot_name(arg) || !words.done())
            return "shot needs one name of letters, digits, '_', '-' and '.'";
        s.store += arg;
        add_line(s, time_us, Line::Kind::Shot, at, arg.size());
        return "";
    }
    if (verb == "close") {
        if (!words.done()) return "close takes nothing more";
        add_line(s, time_us, Line::Kind::Close, 0, 0);
        return "";
    }
    if (verb == "settings") {
        if (time_us != 0) return "settings lines come at time 0";
        // The words are joined again with single spaces, whatever white space stood between them
        // in the script.
        for (bool first = true; words.next(arg); first = false) {
            if (!first) s.store += ' ';
            s.store += arg;
        }
        if (s.store.size() - at > std::numeric_limits<uint16_t>::max()) return "settings line too long";
        add_line(s, time_us, Line::Kind::Settings, at, s.store.size() - at);
        return "";
    }
    if (verb == "biostime") {
        if (!words.next(arg) || !parse_number(arg, 10, dos::ticks_per_day - 1, n) || !words.done())
            return "biostime needs one tick count from 0 to " + std::to_string(dos::ticks_per_day - 1);
        // The tick count itself travels in the offset field; nothing goes into the store, so the
        // size is 0.
        add_line(s, time_us, Line::Kind::Biostime, static_cast<size_t>(n), 0);
        return "";
    }
    return "unknown action " + printable(verb);
}

// Returns "" or what is wrong with the line.
std::string parse_line(std::string_view raw, Script& s)
{
    // Everything from '#' on is dropped before the words are read, so a blank line and a line of
    // comment alone both give no time word and pass without adding anything.
    Words words(raw.substr(0, raw.find('#')));
    std::string_view time_word, verb;
    if (!words.next(time_word)) return "";
    uint64_t us = 0;
    if (!words.next(verb)) return "a line needs a time and an action";
    if (!parse_time(time_word, us)) return "bad time " + printable(time_word);
    if (us > static_cast<uint64_t>(max_time_ms) * 1000)
        return "time " + printable(time_word) + " is later than " + std::to_string(max_time_ms) + " ms";
    return parse_action(verb, words, static_cast<int64_t>(us), s);
}

bool earlier(const Line& a, const Line& b)
{
    // Only times are compared, so lines at the same time count as equal and the stable sort and
    // upper_bound keep them in the order they came.
    return a.time_us < b.time_us;
}

void carry_out(const Line& line)
{
    switch (line.kind) {
    case Line::Kind::Bytes:
        // A copy: what the bytes set off may add lines, and the store may move.
        net::local_key(std::vector<uint8_t>(current.bytes(line).begin(), current.bytes(line).end()));
        break;
    case Line::Kind::Shot: {
        shot::write(std::string(current.name(line)));
        break;
    }
    case Line::Kind::Close:
        if (close_hook) close_hook();
        break;
    case Line::Kind::Biostime:
        net::local_biostime(static_cast<long>(line.at));
        break;
    case Line::Kind::Settings:  // taken at load
        break;
    }
}

void insert(Line line)
{
    // The search starts at next_line, so a line whose time has already passed still lands among
    // those to come. With 5, 10 and 20 waiting, a new line at 10 goes between 10 and 20.
    const auto from = current.lines.begin() + static_cast<std::ptrdiff_t>(next_line);
    current.lines.insert(std::upper_bound(from, current.lines.end(), line, earlier), line);
}

}  // namespace

std::span<const uint8_t> Script::bytes(const Line& line) const
{
    // The span points into the store and is good only until the store grows.
    return {reinterpret_cast<const uint8_t*>(store.data()) + line.at, line.size};
}

std::string_view Script::name(const Line& line) const
{
    return std::string_view(store).substr(line.at, line.size);
}

bool parse(std::string_view text, Script& script, std::string& error)
{
    int number = 1;
    for (size_t start = 0; start < text.size(); ++number) {
        // A last line without a newline ends at the end of the text, since min turns npos into its
        // size.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string problem = parse_line(text.substr(start, end - start), script);
        if (!problem.empty()) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        start = end + 1;
    }
    if (!std::is_sorted(script.lines.begin(), script.lines.end(), earlier))
        std::stable_sort(script.lines.begin(), script.lines.end(), earlier);
    return true;
}

std::string load(const std::string& path)
{
    std::string why;
    const handles::File file = files::open_for_reading(path, &why);
    if (!file) return "cannot read script " + printable(path) + ": " + why;
    std::string text;
    switch (files::read_whole(file.get(), max_script_bytes, text)) {
    case files::Whole::too_large:
        return "script " + printable(path) + " is larger than " + std::to_string(max_script_bytes >> 20) + " MB";
    case files::Whole::failed:
        return "cannot read script " + printable(path) + ": " + std::strerror(errno);
    case files::Whole::read:
        break;
    }
    std::string error;
    if (!parse(text, current, error)) return "script " + printable(path) + " " + error;
    const auto is_settings = [](const Line& l) { return l.kind == Line::Kind::Settings; };
    // Settings lines all have time 0 and the sort is stable, so they are gathered in script order.
    // They are then erased, so that next_time_us() doesn't report them as events to come.
    for (const Line& l : current.lines)
        if (is_settings(l)) settings_lines.append(current.name(l)).append("\n");
    std::erase_if(current.lines, is_settings);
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

void add_bytes(int64_t time_us, const std::vector<uint8_t>& bytes)
{
    const size_t at = current.store.size();
    current.store.append(bytes.begin(), bytes.end());
    // Each piece goes in behind those of the same time, so the pieces of a long run keep their
    // order.
    byte_lines(current, time_us, at, insert);
}

void add_shot(int64_t time_us, const std::string& name)
{
    const size_t at = current.store.size();
    current.store += name;
    insert(Line{time_us, static_cast<uint32_t>(at), static_cast<uint16_t>(name.size()), Line::Kind::Shot});
}

void drop_keys_and_shots()
{
    // Lines already carried out stay, which keeps next_line valid; closes and tick counts still to
    // come stay too.
    const auto to_come = current.lines.begin() + static_cast<std::ptrdiff_t>(next_line);
    const auto key_or_shot = [](const Line& l) { return l.kind == Line::Kind::Bytes || l.kind == Line::Kind::Shot; };
    current.lines.erase(std::remove_if(to_come, current.lines.end(), key_or_shot), current.lines.end());
}

void set_close_hook(void (*hook)())
{
    close_hook = hook;
}

int64_t next_time_us()
{
    // The largest value stands for no line left, so it compares later than any real time.
    return next_line < current.lines.size() ? current.lines[next_line].time_us : std::numeric_limits<int64_t>::max();
}

int64_t last_time_us()
{
    // Lines already carried out count as well; an empty script gives 0.
    return current.lines.empty() ? 0 : current.lines.back().time_us;
}

void run_due(int64_t now_us)
{
    // The size is read again on each turn, so a line added by carry_out() that is already due runs
    // in this same call. next_line moves on before the line is carried out, so such additions go
    // in after it.
    while (next_line < current.lines.size() && current.lines[next_line].time_us <= now_us) {
        // A copy: what the line sets off may add lines, which moves them.
        const Line line = current.lines[next_line++];
        carry_out(line);
    }
}

std::string format_time(int64_t time_us)
{
    const std::string ms = std::to_string(time_us / 1000);
    if (time_us % 1000 == 0) return ms;
    // Adding 1000 keeps the leading zeros: for 1234005 the remainder 5 becomes "1005", and without
    // its first digit the result is "1234.005", which parse_time() reads back as the same time.
    const std::string fraction = std::to_string(1000 + time_us % 1000);
    return ms + "." + fraction.substr(1);
}

}  // namespace script
