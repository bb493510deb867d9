// SPDX-License-Identifier: GPL-2.0-or-later
// The kept settings: a text is taken whole or refused with a reason, never
// in part; a text taken is written back as one that reads back the same.
#include <string>

#include "frontend/title.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    playertype worms[max_players] = {};
    const std::string before = settings_text(worms);
    if (!restore_settings(text, worms).empty()) {
        fuzz::expect(settings_text(worms) == before, "a refused text changes nothing");
        return 0;
    }
    const std::string written = settings_text(worms);
    playertype again[max_players] = {};
    fuzz::expect(restore_settings(written, again).empty(), "what is written reads back");
    fuzz::expect(settings_text(again) == written, "and reads back the same");
    return 0;
}
