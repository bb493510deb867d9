// SPDX-License-Identifier: GPL-2.0-or-later
// The messages over the window's picture.
#include "platform/devices/overlay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/devices/real_time.h"

namespace overlay {
namespace {

constexpr size_t most_notes = 3;

struct Note {
    std::string text;
    int64_t ends_us;
};

std::string message;
// In order of arrival, not of ending, as each note has its own duration; next_change_us therefore
// looks at all of them.
std::vector<Note> notes;  // oldest first

}  // namespace

void show(const std::string& text)
{
    message = text;
}

void clear()
{
    message.clear();
}

void note(const std::string& text, double seconds)
{
    if (notes.size() == most_notes) notes.erase(notes.begin());
    // A negative duration counts as 0, and 1.5 seconds adds 1,500,000 microseconds.
    notes.push_back(Note{text, real_time::now_us() + std::llround(std::max(0.0, seconds) * 1e6)});
}

std::string text_at(int64_t real_us)
{
    // A note is gone at its very end time, so a call at the time next_change_us gave already finds
    // it removed.
    std::erase_if(notes, [real_us](const Note& n) { return n.ends_us <= real_us; });
    std::string text = message;
    for (const Note& n : notes) text += (text.empty() ? "" : "\n") + n.text;
    return text;
}

int64_t next_change_us()
{
    int64_t next = std::numeric_limits<int64_t>::max();
    for (const Note& n : notes) next = std::min(next, n.ends_us);
    return next;
}

}  // namespace overlay
