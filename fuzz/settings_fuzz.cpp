// SPDX-License-Identifier: GPL-2.0-or-later
// The kept settings: a text is used, but for the lines that cannot be
// trusted, or refused whole; what is used leaves every worm and option as
// the game can play it, and is written back as a text that is short enough
// to be read and reads back the same, every line used.
#include <string>

#include "computer/computer.h"
#include "frontend/title.h"
#include "fuzz_input.h"
#include "platform/files/config.h"

namespace {

bool playable(const playertype* worms)
{
    for (int i = 0; i < max_players; ++i) {
        const playertype& w = worms[i];
        if ((w.in_game != 0 && w.in_game != 1) || w.keyl < 0 || w.keyl > 255 || w.keyr < 0 || w.keyr > 255)
            return false;
        if (is_computer(i) && (w.keyl != computer_left_key(i) || w.keyr != computer_right_key(i))) return false;
    }
    for (const DataChoice* c : {&data2_1, &data2_2, &data2_3, &data2_4})
        if (c->cur_opt < 0 || c->cur_opt >= c->num_opt) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    playertype worms[max_players] = {};
    const std::string before = settings_text(worms);
    std::string why;
    if (restore_settings(text, worms, why) != 0) {
        fuzz::expect(settings_text(worms) == before, "a refused text changes nothing");
        return 0;
    }
    fuzz::expect(why.find('\n') == std::string::npos, "the unused lines are told in one line");
    fuzz::expect(playable(worms), "what is used is playable");
    const std::string written = settings_text(worms);
    fuzz::expect(written.size() <= config::longest_text, "what is written is short enough to be read");
    playertype again[max_players] = {};
    fuzz::expect(restore_settings(written, again, why) == 0 && why.empty(), "what is written reads back, all used");
    fuzz::expect(settings_text(again) == written, "and reads back the same");
    return 0;
}
