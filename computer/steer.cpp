// SPDX-License-Identifier: GPL-2.0-or-later
// The computer worms' frame: the sight of the play area kept up, the gaps
// and the other worms foreseen, then each computer worm's turn chosen and
// its keys pressed or released through the keyboard.
#include "computer.h"
#include "forecast.h"
#include "input/kscan.h"
#include "lookahead.h"
#include "platform/machine/key_bytes.h"
#include "platform/machine/keyboard_port.h"
#include "sight.h"

namespace {

computer::Plan plan[max_players];

// The key's bytes, as a keyboard would send them, only when it changes.
void set_key(int code, bool down)
{
    if ((IsKeyDown(code) != 0) == down) return;
    for (uint8_t byte : key_bytes::of(code, down)) keyboard::deliver_own(byte);
}

void hold(int slot, int turn)
{
    set_key(computer_left_key(slot), turn == computer::turn_left);
    set_key(computer_right_key(slot), turn == computer::turn_right);
}

bool steered(int slot)
{
    return computer_slot[slot].on && player[slot].in_game;
}

bool any_steered_alive()
{
    for (int s = 0; s < max_players; ++s)
        if (steered(s) && player[s].alive) return true;
    return false;
}

}  // namespace

void steer_computer_worms()
{
    if (!any_steered_alive()) {
        for (int s = 0; s < max_players; ++s)
            if (steered(s)) hold(s, computer::turn_none);
        return;
    }
    if (computer::follow_worms()) {
        computer::forget_turns();
        for (computer::Plan& p : plan) p = computer::Plan{};
    }
    computer::GapForecast f;
    computer::forecast_gaps(f);
    computer::foresee_worms(f);
    for (int s = 0; s < max_players; ++s) {
        if (!steered(s)) continue;
        plan[s] = player[s].alive ? computer::choose_plan(s, f, plan[s]) : computer::Plan{};
        hold(s, plan[s].first);
    }
}

void release_computer_keys()
{
    for (int s = 0; s < max_players; ++s) hold(s, computer::turn_none);
}
