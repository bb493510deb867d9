// SPDX-License-Identifier: GPL-2.0-or-later
// The host's side of a session, driven over the loopback network by
// machines that send whatever the input says, next to one honest machine
// that joins and plays: nothing they send may overflow, grow the host past
// its bounds, or make the honest machine's game go another way than the
// host's.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/machine/key_bytes.h"
#include "platform/net/host_role.h"
#include "platform/net/joiner_role.h"
#include "platform/net/loopback.h"

namespace {

// The game time a player gains in one call of play, when its role allows it.
constexpr int64_t turn_us = 1000;
constexpr int max_hostile = 8;
// Bounds the length of a run, however long the input is.
constexpr int max_turns = 4000;
constexpr size_t most_events_kept = 262144;

// Shared by identity and the Hello of any_message, so a hostile machine claims the same files as
// the host.
const std::vector<net::FileDigest> data = {{"data.001", 1234, 77}, {"data.003", 99, 7}};

net::Identity identity()
{
    net::Identity id;
    id.version = "1.0.0";
    id.files = data;
    id.sound_outcome = [] { return std::string("no SOUND.CFG read"); };
    id.settings = "kivo-settings 1\n";
    return id;
}

// An event as a player's game received it. The comparison covers all three fields, so the same
// keys at another time count as a difference.
struct Played {
    int64_t at;
    uint8_t machine;
    std::vector<uint8_t> bytes;
    bool operator==(const Played&) const = default;
};

// A machine that runs a role: the host or the honest joiner.
struct Player {
    // The role is built on this lockstep and the transport below. Members are destroyed in reverse
    // order, so the role goes before what it was given.
    net::Lockstep lockstep;
    std::unique_ptr<net::Transport> transport;
    std::unique_ptr<net::Role> role;
    // Points to the object that role owns, for the calls only a joiner has; null for the host.
    net::JoinerRole* joiner = nullptr;
    bool handshaking = false;
    bool out = false;  // turned down, or its host gone
    // The player's own game time in microseconds, which stands still while the role does not allow
    // more, unlike the network's clock.
    int64_t now = 0;
    std::vector<Played> got;
};

net::Message any_message(FuzzedDataProvider& in, uint8_t self)
{
    using T = net::Message::Type;
    net::Message m;
    // Echo has to stay the highest type for this range to reach them all.
    m.type = static_cast<T>(in.ConsumeIntegralInRange<int>(1, static_cast<int>(T::Echo)));
    m.token = in.ConsumeIntegral<uint64_t>();
    m.machine = in.ConsumeIntegral<uint8_t>();
    m.time_us = in.ConsumeIntegral<int64_t>();
    m.lead_us = in.ConsumeIntegral<uint32_t>();
    // A random version would hide what comes after a Hello, so the random token is replaced and
    // the version text and files match the host's.
    if (m.type == T::Hello) {
        m.token = net::protocol_version;
        m.text = "1.0.0";
        m.files = data;
    }
    if (m.type == T::Sound) m.text = "no SOUND.CFG read";
    if (m.type == T::Frontier) m.machines.push_back({self, 0, in.ConsumeIntegral<int64_t>(), ""});
    const int events = m.type == T::Events ? in.ConsumeIntegralInRange<int>(1, 8) : 0;
    for (int k = 0; k < events; ++k) {
        net::Event e;
        // Half of the events come under the sender's claimed number, the others under a random
        // one, to try events in another machine's name.
        e.machine = in.ConsumeBool() ? self : in.ConsumeIntegral<uint8_t>();
        e.time_us = in.ConsumeIntegral<int64_t>();
        e.kind = static_cast<net::Event::Kind>(in.ConsumeIntegralInRange<int>(0, 2));
        e.bytes = key_bytes::of(in.ConsumeIntegral<uint8_t>(), in.ConsumeBool());
        e.ticks = in.ConsumeIntegral<uint32_t>();
        e.lead_us = in.ConsumeIntegral<uint32_t>();
        m.events.push_back(e);
    }
    return m;
}

// Events are stored with the time the player took them, not the time they carry, so an event that
// arrives late in one game shows up in the final comparison.
void take_due(Player& p)
{
    while (const auto e = p.lockstep.take_due(p.now)) p.got.push_back({p.now, e->machine, e->bytes});
}

void play(Player& p, net::Clock at)
{
    if (p.out) return;
    if (p.handshaking) {
        switch (p.joiner->handshake_step(at, 0)) {
        case net::JoinerRole::Handshake::welcomed: p.handshaking = false; break;
        case net::JoinerRole::Handshake::turned_down: p.out = true; break;
        case net::JoinerRole::Handshake::going: break;
        }
        // Even a joiner welcomed just now starts to serve only on its next turn.
        return;
    }
    p.role->serve(at);
    // Once out, a player takes no more events and its time stops for the rest of the run.
    if (!p.role->in_session() || (p.joiner && !p.joiner->refusal().empty())) {
        p.out = true;
        return;
    }
    take_due(p);
    // The whole step must be allowed: at 5000, a limit of 5999 makes the player wait and 6000 lets
    // it go on. Events due now were taken above, before the time moves.
    if (p.role->allowed_until() >= p.now + turn_us) p.now += turn_us;
    else p.role->wait_for_others(at, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider in(bytes, size);
    // Declared before the players and the hostile machines, so it outlives their transports.
    net::LoopbackNetwork network;
    Player host, honest;
    host.transport = network.listen("host");
    host.role = std::make_unique<net::HostRole>(*host.transport, host.lockstep, identity(), [](const std::string&) {},
                                                net::HostSettings{});
    net::PeerId to_host = 0;
    honest.transport = network.connect("host", to_host);
    auto joiner = std::make_unique<net::JoinerRole>(*honest.transport, honest.lockstep, identity(),
                                                    [](const std::string&) {}, to_host, "host");
    // The plain pointer is taken before the move below empties joiner.
    honest.joiner = joiner.get();
    honest.role = std::move(joiner);
    honest.handshaking = true;

    struct Hostile {
        std::unique_ptr<net::Transport> transport;
        net::PeerId host = 0;
        uint8_t claims = 0;  // the machine number it speaks as
    };
    std::vector<Hostile> hostile;
    for (int turn = 0; turn < max_turns && in.remaining_bytes() > 0; ++turn) {
        // One draw in four lets up to three seconds pass at once, so long silences occur as well
        // as steady play; the other turns pass 1 ms.
        network.advance_ms(in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<int>(1, 3000) : 1);
        const net::Clock at{0, network.now_ms() * 1000};
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            if (hostile.size() < max_hostile) {
                Hostile h;
                h.transport = network.connect("host", h.host);
                h.claims = in.ConsumeIntegralInRange<uint8_t>(0, 6);
                hostile.push_back(std::move(h));
            }
            break;
        case 1:
        case 2:
            if (!hostile.empty()) {
                Hostile& h = hostile[in.ConsumeIntegralInRange<size_t>(0, hostile.size() - 1)];
                // A well-formed message gets past the decoder to the host's rules, while up to 64
                // raw bytes try the decoder itself.
                if (in.ConsumeBool()) h.transport->send(h.host, net::encode(any_message(in, h.claims)), in.ConsumeBool());
                else h.transport->send(h.host, in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64)), true);
            }
            break;
        case 3:
            // Erasing the entry destroys its transport, so the machine leaves without a last
            // message.
            if (!hostile.empty()) hostile.erase(hostile.begin() + static_cast<std::ptrdiff_t>(
                                                    in.ConsumeIntegralInRange<size_t>(0, hostile.size() - 1)));
            break;
        default:
            if (in.ConsumeBool()) {
                net::Event e;
                e.bytes = key_bytes::of(in.ConsumeIntegralInRange<int>(16, 20), in.ConsumeBool());
                // The key is drawn from the input before this test, so a turn uses up the same
                // bytes whether or not the honest machine can play.
                if (!honest.out && !honest.handshaking) honest.role->share(e, {honest.now, at.real});
            }
            break;
        }
        play(host, {host.now, at.real});
        play(honest, {honest.now, at.real});
        // The host's replies are read and dropped, so that they do not pile up for machines that
        // never look at them.
        for (Hostile& h : hostile) {
            net::TransportEvent ignored;
            while (h.transport->next(ignored, 0)) {
            }
        }
        fuzz::expect(host.lockstep.log().size() <= most_events_kept, "the host's log stays within its bound");
        fuzz::expect(host.lockstep.members().size() < net::max_machines, "the session has at most six machines");
    }
    // What both machines played up to where both came is the same.
    const int64_t both = std::min(host.now, honest.now);
    // The two may have stopped at different times: with the host at 9000 and the honest machine at
    // 7000, what the host got at 8000 is left out.
    std::vector<Played> a, b;
    for (const Played& p : host.got)
        if (p.at <= both) a.push_back(p);
    for (const Played& p : honest.got)
        if (p.at <= both) b.push_back(p);
    // A machine that was turned down or lost its host is not held to the host's game.
    if (!honest.out) fuzz::expect(a == b, "the honest machine's game gets what the host's gets");
    return 0;
}
