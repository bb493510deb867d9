// SPDX-License-Identifier: GPL-2.0-or-later
// Machines of an online session in this process, over the loopback network.
#include "session_bench.h"

#include <algorithm>
#include <optional>

#include "platform/net/session_clock.h"

namespace kivo_test {
namespace {

// Runs a host or room and its joiners as plain objects in one process, taking turns on the
// loopback network's millisecond clock. Each sweep of a play loop visits the machines in the order
// they were added and passes those due to turn(), which steps a joiner's handshake until it is
// welcomed, and after that serves the role, collects due events and moves the program clock on as
// far as the others allow. The network clock moves on only after a whole sweep, so one sweep
// shares one test time. Callbacks hold references into a BenchMachine, so each lives at a fixed
// address behind a unique_ptr.
constexpr int64_t turn_us = 1000;
// A machine that replays the session so far runs this many turns of its
// own at once, as its clock jumps over waits.
constexpr int catch_up_turns = 1000;
// Counted in sweeps of 1 ms in a row in which no machine's clock moved: 20 seconds of test clock.
constexpr int stuck_after_turns = 20000;

net::Identity identity_of(BenchMachine& m, const std::vector<net::FileDigest>& files, const std::string& version,
                          bool watching = false, bool to_room = false, const std::string& room = "")
{
    net::Identity id;
    id.watching = watching;
    id.version = version;
    id.files = files;
    // Read when the role asks, not copied now, so a test may still change the machine's `sound`
    // after it joined.
    id.sound_outcome = [&m] { return m.sound; };
    id.settings = "kivo-settings 1\n";
    id.to_room = to_room;
    id.room = room;
    return id;
}

net::Say lines_of(BenchMachine& m)
{
    return [&m](const std::string& line) { m.lines.push_back(line); };
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Delivered& d)
{
    out << d.time_us << " us, machine " << int(d.machine) << ", bytes";
    for (uint8_t b : d.bytes) out << ' ' << int(b);
    return out;
}

std::vector<net::FileDigest> SessionBench::data()
{
    return {{"data.001", 1234, 0x0123456789ABCDEFull}, {"data.003", 99, 7}};
}

SessionBench::SessionBench(int expect, int64_t lead_us) : SessionBench(net::HostSettings{lead_us, expect, ""}) {}

SessionBench::SessionBench(const net::HostSettings& settings) : room_(settings.room)
{
    auto m = std::make_unique<BenchMachine>();
    // The transport comes before the role, which is built on a reference to it; the member order
    // in BenchMachine destroys the role first.
    m->transport = network_.listen("host");
    m->role = std::make_unique<net::HostRole>(*m->transport, m->lockstep, identity_of(*m, data(), "1.0.0"),
                                              lines_of(*m), settings);
    m->is_room = !room_.empty();
    machines_.push_back(std::move(m));
}

SessionBench::~SessionBench() = default;

BenchMachine& SessionBench::join(const std::vector<net::FileDigest>& files, const std::string& version,
                                 const std::string& sound)
{
    return join_as(files, version, sound, false, !room_.empty());
}

BenchMachine& SessionBench::watch()
{
    return join_as(data(), "1.0.0", "", true, !room_.empty());
}

BenchMachine& SessionBench::join_the_other_kind()
{
    // The kind is the reverse of what join() passes: to a host it comes as to a room, to a room as
    // to a host.
    return join_as(data(), "1.0.0", "", false, room_.empty());
}

BenchMachine& SessionBench::join_as(const std::vector<net::FileDigest>& files, const std::string& version,
                                    const std::string& sound, bool watching, bool to_room)
{
    auto m = std::make_unique<BenchMachine>();
    if (!sound.empty()) m->sound = sound;
    net::PeerId host = 0;
    m->transport = network_.connect("host", host);
    auto joiner = std::make_unique<net::JoinerRole>(
        *m->transport, m->lockstep, identity_of(*m, files, version, watching, to_room, to_room ? room_ : ""), lines_of(*m),
        host, "host");
    // The raw pointer reaches the calls only a joiner has, and must be taken before the move
    // empties `joiner`; `role` owns the object.
    m->joiner = joiner.get();
    m->role = std::move(joiner);
    m->handshaking = true;
    machines_.push_back(std::move(m));
    return *machines_.back();
}

net::Clock SessionBench::clock_of(const BenchMachine& m) const
{
    return net::Clock{m.now_us, network_.now_ms() * 1000};
}

void SessionBench::turn(BenchMachine& m)
{
    if (m.is_room) {
        m.role->serve(clock_of(m));
        return;
    }
    if (m.handshaking) {
        // A handshake step leaves the program clock alone, and even a welcome ends the turn, so
        // play starts on the next one.
        switch (m.joiner->handshake_step(clock_of(m), 0)) {
        case net::JoinerRole::Handshake::welcomed:
            m.handshaking = false;
            break;
        case net::JoinerRole::Handshake::turned_down:
            m.turned_down = true;
            m.running = false;
            break;
        case net::JoinerRole::Handshake::going:
            break;
        }
        return;
    }
    // Catching up, a machine can cover 1000 x 1000 us, a second of program time, in one
    // millisecond of the test clock, and so can end beyond the target of play_until().
    const int turns = m.joiner && m.joiner->catching_up() ? catch_up_turns : 1;
    for (int k = 0; k < turns && m.running; ++k) {
        m.role->serve(clock_of(m));
        if (m.joiner && !m.joiner->refusal().empty()) {
            m.turned_down = true;
            m.running = false;
            return;
        }
        while (const auto e = m.lockstep.take_due(m.now_us)) m.got.push_back({m.now_us, e->machine, e->bytes});
        // The whole turn must lie within the bound: at 5000 us, a bound of 5999 makes the machine
        // wait and 6000 lets it go on.
        if (m.role->allowed_until() < m.now_us + turn_us) {
            m.role->wait_for_others(clock_of(m), 0);
            lose_waited_time(m);
            return;
        }
        if (!time_has_come(m)) return;
        m.now_us += turn_us;
        // Only the front is looked at, so `keys` must be in order of time; an early key behind a
        // later one waits for it.
        while (!m.keys.empty() && m.keys.front().first <= m.now_us) {
            net::Event e;
            e.bytes = m.keys.front().second;
            m.keys.erase(m.keys.begin());
            m.role->share(e, clock_of(m));
        }
    }
}

// Whether a machine on real time may move its clock on by a turn, steered
// as a window run steers it.
bool SessionBench::time_has_come(BenchMachine& m) const
{
    if (!m.real_time) return true;
    const int64_t real = clock_of(m).real;
    const int64_t elapsed = real - m.steered_real_us;
    // Noted even while catching up, so that the first steering afterwards sees only the time since
    // the last call, not the whole catch-up.
    m.steered_real_us = real;
    if (m.joiner && m.joiner->catching_up()) return true;
    // The machine's own clock is real time less lost time, so taking the correction off `lost_us`
    // moves that clock forward: at real 10000 and lost 4000 it stands at 6000, and a correction of
    // 100 makes it 6100.
    if (m.joiner)
        if (const std::optional<int64_t> session = m.joiner->session_clock(real))
            m.lost_us -= net::steer_us(*session - (real - m.lost_us), elapsed);
    return m.now_us + turn_us <= real - m.lost_us;
}

// A machine on real time that waits gives up the real time it spends so.
void SessionBench::lose_waited_time(BenchMachine& m) const
{
    // With now 5000, real 9000 and lost 2000, the loss becomes 4000, so the next turn is due at
    // real 10000 and the wait is not made up in a burst. The maximum keeps a larger loss already
    // noted.
    if (m.real_time) m.lost_us = std::max(m.lost_us, clock_of(m).real - m.now_us);
}

bool SessionBench::play_until(int64_t t_us)
{
    for (int idle = 0; idle < stuck_after_turns; network_.advance_ms(1)) {
        bool all_there = true;
        bool moved = false;
        for (auto& m : machines_) {
            if (m->is_room) {
                turn(*m);
                continue;
            }
            if (!m->running || m->now_us >= t_us) continue;
            // Set before the pace check, so a slow machine that sits out this millisecond still
            // keeps the loop going.
            all_there = false;
            if (network_.now_ms() % m->pace != 0) continue;
            const int64_t before = m->now_us;
            turn(*m);
            moved |= m->now_us != before;
        }
        if (all_there) return true;
        idle = moved ? 0 : idle + 1;
    }
    return false;
}

void SessionBench::play_for_ms(int64_t ms)
{
    // No target time here: machines are served for the whole span, also while their clocks stand
    // still.
    for (int64_t k = 0; k < ms; ++k, network_.advance_ms(1))
        for (auto& m : machines_)
            if (m->is_room || (m->running && network_.now_ms() % m->pace == 0)) turn(*m);
}

void SessionBench::leave(BenchMachine& m)
{
    m.role->leave();
    m.running = false;
}

}  // namespace kivo_test
