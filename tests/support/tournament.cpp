// SPDX-License-Identifier: GPL-2.0-or-later
// Headless matches between computer worms, new players and scripted worms.
#include "tournament.h"

#include <random>

#include "human_player.h"
#include "computer/computer.h"
#include "input/kscan.h"
#include "platform/dos/dos.h"
#include "platform/machine/keyboard_port.h"
#include "platform/machine/key_bytes.h"
#include "platform/session/script.h"
#include "platform/session/shot.h"
#include "platform/dos/svgacc.h"
#include "playfield/screen.h"

namespace kivo_test {
namespace {

// Plays matches through the game's own set-up and frame calls, with key bytes in place of people
// at a keyboard. play_tournament prepares screen, scanner and worms once, and each match then
// plays rounds until the game reports a winner or a limit is reached. In every frame the scripted
// keys are set before UpdateScreen and the key watch reads them after it, and all counts gather in
// one TournamentResult. Worms and round flags are the game's globals, so two tournaments cannot
// run at the same time. The draws made here all derive from the tournament's seed.
struct KindName {
    Kind kind;
    const char* name;
};
// The computer has no entry, as its name is put together from level and style.
constexpr KindName kind_names[] = {{Kind::off, "off"},           {Kind::human, "human"},     {Kind::straight, "straight"},
                                   {Kind::turning, "turning"}, {Kind::random, "random"}};
// The position in this list is the style's number.
constexpr const char* style_names[style_count] = {"bold", "careful", "roamer"};
// A match that has not been won after this many rounds is given up.
constexpr int round_limit_per_match = 500;

using Rng = std::mt19937_64;

void set_key(int code, bool down)
{
    // A key already in the wanted state sends nothing, so a held key gives one press and one
    // release however many frames it lasts.
    if ((IsKeyDown(code) != 0) == down) return;
    for (uint8_t b : key_bytes::of(code, down)) keyboard::deliver_own(b);
}

// The scripted worms' and the new players' keys for the coming frame.
struct Scripted {
    std::vector<Steering> slots;
    Rng rng;
    int random_turn[max_players] = {};
    HumanPlayer human[max_players];

    void start_round()
    {
        // Every slot draws, whatever its kind, so the draws taken here do not depend on who plays.
        for (HumanPlayer& h : human) h.start_round(rng());
    }

    void steer()
    {
        for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
            int turn = 0;
            switch (slots[i].kind) {
            case Kind::turning: turn = 1; break;
            case Kind::random:
                // One frame in ten draws afresh: 0, 1 or 2 less 1 gives right, straight or left.
                // In between, the last choice holds, also into the next round.
                if (rng() % 10 == 0) random_turn[i] = static_cast<int>(rng() % 3) - 1;
                turn = random_turn[i];
                break;
            case Kind::human:
                // A crashed worm's keys stay as they were.
                if (!player[i].alive) continue;
                turn = human[i].steer(i);
                break;
            default: continue;
            }
            set_key(player[i].keyl, turn > 0);
            set_key(player[i].keyr, turn < 0);
        }
    }
};

// Every slot's turn keys as the frames go: their changes and holds.
struct KeyWatch {
    int down_since[max_players][2] = {};
    bool down[max_players][2] = {};

    void start_round()
    {
        // A key still held from the round before thus counts as a new press on the first watched
        // frame. `down_since` needs no reset, as a press sets it before a release reads it.
        for (auto& d : down) d[0] = d[1] = false;
    }

    // After a frame in which the worm was alive at its start.
    void frame(int slot, int n, SlotResult& r)
    {
        const int key[2] = {player[slot].keyl, player[slot].keyr};
        for (int k = 0; k < 2; ++k) {
            const bool now = keys[key[k]] != 0;
            if (now == down[slot][k]) continue;
            ++r.key_changes;
            if (now) {
                down_since[slot][k] = n;
            } else {
                const size_t frames = static_cast<size_t>(n - down_since[slot][k]);
                // The index is the length in frames: pressed at frame 10 and released at 14, a key
                // adds one to holds[4], for which the list must have five entries.
                if (r.holds.size() <= frames) r.holds.resize(frames + 1);
                ++r.holds[frames];
            }
            down[slot][k] = now;
        }
    }
};

void set_up_worms(const std::vector<Steering>& slots)
{
    for (int i = 0; i < max_players; ++i) {
        playertype& p = player[i];
        p = playertype{};
        computer_slot[i] = computer_slot_type{};
        // Slots beyond the list count as off, and their worms have been wiped above, so nothing
        // stays from an earlier tournament.
        const Steering s = i < static_cast<int>(slots.size()) ? slots[i] : Steering{};
        if (s.kind == Kind::off) continue;
        // The scripted worms use the keys a computer worm of the slot would.
        p.keyl = computer_left_key(i);
        p.keyr = computer_right_key(i);
        p.in_game = 1;
        if (s.kind != Kind::computer) continue;
        toggle_computer(p, i);
        // Set after the toggle, so that the tournament's level and style are the ones that stand.
        computer_slot[i].level = s.level;
        computer_slot[i].style = s.style;
    }
}

void clear_play_area_at_once()
{
    drwfillbox(MODE_SET, empty_colour, play_left, play_top, play_right, play_bottom);
}

// One round as the match loop plays it, without its waits and sounds.
void play_round(const Tournament& t, Scripted& scripted, Rng& rng, TournamentResult& r)
{
    round_over = 0;
    init_vars();
    // The time of day comes from the seed too, so a repeated tournament gives the game the same
    // clock value in each round.
    dos::replay_biostime(static_cast<long>(rng() % dos::ticks_per_day));
    init_players();
    scripted.start_round();
    KeyWatch watch;
    int alive_frames[max_players] = {};
    int frame = 0;
    const int slots = static_cast<int>(t.slots.size());
    for (;;) {
        bool alive[max_players];
        // Kept from before the frame, as UpdateScreen may end a worm. The frame of a crash is not
        // watched, so a press cut short by it never enters `holds`.
        for (int i = 0; i < max_players; ++i) alive[i] = player[i].alive;
        scripted.steer();
        UpdateScreen();
        ++frame;
        for (int i = 0; i < slots; ++i)
            if (alive[i] && player[i].alive) watch.frame(i, frame, r.slots[i]);
        for (int i = 0; i < max_players; ++i)
            if (player[i].alive) alive_frames[i] = frame;
        // Undoes the game's end of round while a worm is left, so the loop runs on to the last
        // crash or the frame limit.
        if (t.play_out && players_left > 0) round_over = 0;
        if (round_over || players_left == 0 || frame >= t.round_limit) break;
    }
    ++r.rounds;
    r.frames += frame;
    if (frame > r.longest_round) r.longest_round = frame;
    // Neither a finished round nor an empty field ended the loop, so the frame limit did.
    if (!round_over && players_left > 0) ++r.unfinished_rounds;
    RoundResult round{-1, frame};
    for (int i = 0; i < static_cast<int>(t.slots.size()); ++i) {
        if (!player[i].in_game) continue;
        SlotResult& s = r.slots[i];
        ++s.rounds;
        s.frames_alive += alive_frames[i];
        // When the last worms crash in the same frame none is left, so nobody wins and `left`
        // stays -1.
        if (round_over && player[i].alive && players_left == 1) {
            ++s.round_wins;
            round.left = i;
        }
    }
    r.each_round.push_back(round);
    // Taken before the play area is cleared. The count has already gone up, so the first picture
    // is round-1.png.
    if (!t.pictures.empty()) shot::write_png(t.pictures + "/round-" + std::to_string(r.rounds) + ".png");
    clear_play_area_at_once();
}

void play_match(const Tournament& t, Scripted& scripted, Rng& rng, TournamentResult& r)
{
    def_keys();
    clear_play_area_at_once();
    for (int i = 0; i < max_players; ++i) display_score(i);
    someone_won = 0;
    quit = 0;
    for (int rounds = 0; rounds < (t.single_rounds ? 1 : round_limit_per_match); ++rounds) {
        play_round(t, scripted, rng, r);
        if (someone_won) break;
    }
    ++r.matches;
    // `winner` is read only when the game has set `someone_won`. A single round without a match
    // winner is normal and not counted as unfinished.
    if (someone_won) ++r.slots[winner].match_wins;
    else if (!t.single_rounds) ++r.unfinished_matches;
    someone_won = 0;
}

}  // namespace

bool parse_steering(const std::string& name, Steering& steering)
{
    for (const KindName& k : kind_names)
        if (name == k.name) {
            steering = Steering{k.kind};
            return true;
        }
    const size_t colon = name.find(':');
    const std::string kind = name.substr(0, colon);
    Steering s{Kind::computer, master_level};
    // "cpu3" gives level 3 and plain "cpu" keeps the master level; "cpu6" fails the range check,
    // is not "cpu" either, and is refused.
    if (kind.size() == 4 && kind.compare(0, 3, "cpu") == 0 && kind[3] >= '1' && kind[3] <= '5') s.level = kind[3] - '0';
    else if (kind != "cpu") return false;
    if (colon != std::string::npos) {
        const std::string style = name.substr(colon + 1);
        // Marks the style as not found; a name from the list replaces it with an index from 0 up,
        // so "cpu:" or an unknown style is refused.
        s.style = -2;
        for (int i = 0; i < style_count; ++i)
            if (style == style_names[i]) s.style = i;
        if (s.style < 0) return false;
    }
    // Written only here and for a fixed name, so a refused name leaves the caller's value alone.
    steering = s;
    return true;
}

std::string steering_name(const Steering& steering)
{
    if (steering.kind != Kind::computer) {
        for (const KindName& k : kind_names)
            if (k.kind == steering.kind) return k.name;
        return "?";
    }
    std::string name = "cpu" + std::to_string(steering.level);
    if (steering.style != slot_style) name += std::string(":") + style_names[steering.style];
    return name;
}

TournamentResult play_tournament(const Tournament& t)
{
    static bool pieces_cut = false;
    res640();
    InitKScanner();
    load_screen();
    // Done once per process, and tried again by the next tournament if it failed.
    if (!pieces_cut) pieces_cut = cut_shapes();
    Rng rng(t.seed);
    // The scripted worms get a generator of their own, so the number of draws they take does not
    // shift the clock values of later rounds.
    Scripted scripted{t.slots, Rng(rng()), {}, {}};
    game_settings = t.settings;
    set_up_worms(t.slots);
    players = 0;
    for (const playertype& p : player) players += p.in_game;
    TournamentResult r;
    // Sized before the first match, as rounds index it by slot.
    r.slots.resize(t.slots.size());
    for (int m = 0; m < t.matches; ++m) play_match(t, scripted, rng, r);
    // The scripted worms hold the computer's keys too.
    release_computer_keys();
    CloseKScanner();
    return r;
}

}  // namespace kivo_test
