// SPDX-License-Identifier: GPL-2.0-or-later
// The rules of a session in lockstep.
#include "platform/net/lockstep.h"

#include <algorithm>

namespace net {
namespace {

// Room for the machines' frames to fall a little out of step, so that a
// machine seldom has to wait for the word of another.
constexpr int64_t lead_margin_us = 4000;
// How far a machine's clock moves on before it tells the others.
constexpr int64_t frontier_step_us = 4000;

// Rounds up: 4001 becomes 5000, while 4000 stays as it is.
int64_t whole_ms(int64_t us)
{
    return (us + 999) / 1000 * 1000;
}

}  // namespace

int64_t lead_for(int64_t round_trip_us)
{
    // At 60 Hz a round trip of 40000 gives 16666 + 4000 + 60000 = 80666, rounded up to 81000.
    return whole_ms(frame_us + lead_margin_us + round_trip_us * 3 / 2);
}

bool worth_telling(int64_t frontier, int64_t told, bool promptly)
{
    // With 10000 told, 13000 goes out only promptly, 14000 in either case.
    return frontier != told && (promptly || frontier - told >= frontier_step_us);
}

void HeldKeys::feed(const std::vector<uint8_t>& bytes)
{
    // The reader is kept between calls, so the bytes must come in order and each only once.
    for (uint8_t b : bytes)
        if (const auto change = reader_.read(b)) held_[change->code] = change->press;
}

std::vector<std::vector<uint8_t>> HeldKeys::releases() const
{
    std::vector<std::vector<uint8_t>> out;
    for (int code = 0; code < 256; ++code)
        if (held_[code]) out.push_back(key_bytes::of(code, false));
    return out;
}

void Lockstep::go_live(int64_t from)
{
    live_ = true;
    live_from_ = from;
    // Just short of `from`, so that an event stamped exactly at `from` breaks no promise.
    frontier_ = from - 1;
}

// Never earlier than a word already given: when the lead comes down, events
// wait until the clock has caught up with what was promised.
int64_t Lockstep::stamp(int64_t now) const
{
    // If the lead falls from 60000 to 40000 at clock 1000000, the frontier stands at 1059999; an
    // event made at 1005000 then gets 1060000, not 1045000.
    return std::max({now + lead_us_, live_from_, frontier_ + 1});
}

void Lockstep::advance(int64_t now)
{
    // One less than the stamp of an event made at `now`, which may still come.
    if (live_) frontier_ = std::max(frontier_, now + lead_us_ - 1);
}

// The reference holds only until a member is added or removed, since they lie in a vector.
Member& Lockstep::member(uint8_t number)
{
    if (Member* m = find(number)) return *m;
    members_.push_back(Member{number});
    return members_.back();
}

const Member* Lockstep::find(uint8_t number) const
{
    for (const Member& m : members_)
        if (m.number == number) return &m;
    return nullptr;
}

Member* Lockstep::find(uint8_t number)
{
    for (Member& m : members_)
        if (m.number == number) return &m;
    return nullptr;
}

void Lockstep::remove(uint8_t number)
{
    std::erase_if(members_, [number](const Member& m) { return m.number == number; });
}

bool Lockstep::promise(uint8_t number, int64_t frontier)
{
    // A number not known before becomes a member here, but holds no clock back until it is live.
    Member& m = member(number);
    if (frontier < m.frontier) return false;
    m.frontier = frontier;
    return true;
}

int64_t Lockstep::allowed_until() const
{
    // This machine does not wait for itself, and with no other live machine there is no limit.
    int64_t limit = no_limit;
    for (const Member& m : members_)
        if (m.live && m.number != self_) limit = std::min(limit, m.frontier);
    return limit;
}

int Lockstep::live_count() const
{
    return 1 + static_cast<int>(std::count_if(members_.begin(), members_.end(),
                                              [](const Member& m) { return m.live && m.number < max_machines; }));
}

const Member* Lockstep::slowest() const
{
    const Member* slowest = nullptr;
    for (const Member& m : members_)
        if (m.live && (!slowest || m.frontier < slowest->frontier)) slowest = &m;
    return slowest;
}

bool Lockstep::acceptable(const Event& e, uint8_t number, int64_t& earliest) const
{
    const Member* m = find(number);
    if (!m || e.machine != number || e.kind == Event::Kind::Lead) return false;
    // The caller carries `earliest` through a batch, so its events must come in time order, equal
    // times allowed: with a frontier of 5000 the first needs 5001, and after one at 5200 the next
    // needs 5200.
    earliest = std::max({earliest, m->frontier + 1, m->live_from});
    if (e.time_us < earliest) return false;
    earliest = e.time_us;
    return true;
}

void Lockstep::enqueue(const Event& e)
{
    // The arrival count keeps events of one machine with the same time apart and in order. Keys
    // are followed here rather than when due, so held_ tells what is down after the last event
    // known.
    queue_.emplace(QueueKey{e.time_us, e.machine, arrivals_++}, e);
    ++waiting_[e.machine];
    if (e.kind == Event::Kind::Keys) held_[e.machine].feed(e.bytes);
    if (log_.size() < log_limit_) log_.push_back(e);
}

int64_t Lockstep::next_event_us() const
{
    return queue_.empty() ? no_limit : std::get<0>(queue_.begin()->first);
}

std::optional<Event> Lockstep::take_due(int64_t now)
{
    while (!queue_.empty() && std::get<0>(queue_.begin()->first) <= now) {
        Event e = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        --waiting_[e.machine];
        if (e.kind != Event::Kind::Lead) return e;
        lead_us_ = e.lead_us;
    }
    return std::nullopt;
}

std::vector<Event> Lockstep::releases(uint8_t number, int64_t at) const
{
    // Nothing is let go in held_ here; that happens when the caller enqueues these events.
    std::vector<Event> out;
    const auto it = held_.find(number);
    if (it == held_.end()) return out;
    for (const std::vector<uint8_t>& bytes : it->second.releases()) {
        Event e;
        e.time_us = at;
        e.machine = number;
        e.bytes = bytes;
        out.push_back(e);
    }
    return out;
}

size_t Lockstep::waiting(uint8_t number) const
{
    const auto it = waiting_.find(number);
    return it == waiting_.end() ? 0 : it->second;
}

}  // namespace net
