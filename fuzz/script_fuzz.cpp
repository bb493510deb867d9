// SPDX-License-Identifier: GPL-2.0-or-later
// The script parser: a script is accepted as timed lines in time order, or
// refused with the number of its first bad line.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/session/script.h"

namespace {

bool safe_name(std::string_view name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

bool printable(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void check_lines(const script::Script& s, size_t text_size)
{
    fuzz::expect(std::is_sorted(s.lines.begin(), s.lines.end(),
                                [](const script::Line& a, const script::Line& b) { return a.time_us < b.time_us; }),
                 "lines come in time order");
    // No line is shorter than "0 close\n", and no line stores more than its text.
    fuzz::expect(s.lines.size() * 8 <= text_size + 1 && s.store.size() <= text_size,
                 "a script takes no more memory than a few times its text");
    for (const script::Line& line : s.lines) {
        fuzz::expect(line.time_us >= 0 && line.time_us <= script::max_time_ms * 1000, "times run from 0 to the limit");
        if (line.kind == script::Line::Kind::Bytes) fuzz::expect(!s.bytes(line).empty(), "a key line sends bytes");
        if (line.kind == script::Line::Kind::Shot) fuzz::expect(safe_name(s.name(line)), "a shot stays in its directory");
        if (line.kind == script::Line::Kind::Settings) fuzz::expect(line.time_us == 0, "settings lines come at time 0");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    script::Script s;
    std::string error;
    if (script::parse(text, s, error)) {
        fuzz::expect(error.empty(), "an accepted script has no complaint");
        check_lines(s, size);
    } else {
        fuzz::expect(error.rfind("line ", 0) == 0, "a refusal names its line");
        fuzz::expect(printable(error), "a refusal prints no control bytes");
    }
    return 0;
}
