// The script parser: a script is accepted as timed lines in time order, or
// refused with the number of its first bad line.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/script.h"

namespace {

bool safe_name(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

void check_lines(const std::vector<script::Line>& lines)
{
    fuzz::expect(std::is_sorted(lines.begin(), lines.end(),
                                [](const script::Line& a, const script::Line& b) { return a.time_us < b.time_us; }),
                 "lines come in time order");
    for (const script::Line& line : lines) {
        fuzz::expect(line.time_us >= 0, "times run from 0");
        if (line.kind == script::Line::Kind::Bytes) fuzz::expect(!line.bytes.empty(), "a key line sends bytes");
        if (line.kind == script::Line::Kind::Shot) fuzz::expect(safe_name(line.name), "a shot stays in its directory");
        if (line.kind == script::Line::Kind::Settings) fuzz::expect(line.time_us == 0, "settings lines come at time 0");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<script::Line> lines;
    std::string error;
    if (script::parse(text, lines, error)) {
        fuzz::expect(error.empty(), "an accepted script has no complaint");
        check_lines(lines);
    } else {
        fuzz::expect(error.rfind("line ", 0) == 0, "a refusal names its line");
    }
    return 0;
}
