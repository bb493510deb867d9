// SPDX-License-Identifier: GPL-2.0-or-later
// The online session's messages, encoded and decoded within bounds.
#include "platform/net/net_message.h"

#include <algorithm>
#include <cstring>

namespace net {
namespace {

// Opens the body of a Hello, so that a stranger's bytes are turned down before anything else in
// them is read.
constexpr char magic[4] = {'K', 'I', 'V', 'O'};

// Appends fields to a growing buffer. Only text() cuts to a limit; list counts and event bytes go
// out as they are, so the sender has to keep them within the header's limits.
class Writer {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { little(v, 2); }
    void u32(uint32_t v) { little(v, 4); }
    void u64(uint64_t v) { little(v, 8); }
    // Goes through the unsigned form: -1 is sent as eight 0xFF bytes and Reader::i64 turns it back
    // into -1.
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    void text(const std::string& s, size_t limit = max_text)
    {
        // Longer text is cut without notice: a name of 15 characters under a limit of 12 goes out
        // as length 12 and its first 12 bytes.
        const size_t n = s.size() < limit ? s.size() : limit;
        u16(static_cast<uint16_t>(n));
        bytes(s.data(), n);
    }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    void little(uint64_t v, int n)
    {
        // Lowest byte first: 0x1234 in two bytes is 34 12.
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> out_;
};

// Reads fields off a buffer; once a read runs past the end, every later one
// fails too and the message is turned down.
class Reader {
public:
    // The bytes are borrowed and must outlive the reader.
    Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
    bool u8(uint8_t& v) { return little(v, 1); }
    bool u16(uint16_t& v) { return little(v, 2); }
    bool u32(uint32_t& v) { return little(v, 4); }
    bool u64(uint64_t& v) { return little(v, 8); }
    bool i64(int64_t& v)
    {
        uint64_t u = 0;
        if (!u64(u)) return false;
        v = static_cast<int64_t>(u);
        return true;
    }
    bool bytes(void* out, size_t n)
    {
        // Compares sizes instead of moving the pointer first, so a huge n cannot run it past the
        // buffer. Once ok_ is false it stays so.
        if (!ok_ || n > left_) return ok_ = false;
        std::memcpy(out, p_, n);
        p_ += n;
        left_ -= n;
        return true;
    }
    bool text(std::string& s, size_t limit = max_text)
    {
        uint16_t n = 0;
        // The limit is checked before the resize, so a sent length cannot claim more memory than
        // the field allows.
        if (!u16(n) || n > limit) return ok_ = false;
        s.resize(n);
        return bytes(s.data(), n);
    }
    // Lets done() succeed with the rest unread; an earlier failure still counts.
    void skip_rest() { p_ += left_, left_ = 0; }
    bool done() const { return ok_ && left_ == 0; }

private:
    template <typename T>
    bool little(T& v, int n)
    {
        uint8_t b[8];
        if (!bytes(b, static_cast<size_t>(n))) return false;
        uint64_t x = 0;
        // From the last byte down: 34 12 gives 0x12, then 0x1234.
        for (int i = n - 1; i >= 0; --i) x = (x << 8) | b[i];
        v = static_cast<T>(x);
        return true;
    }
    const uint8_t* p_;
    size_t left_;
    bool ok_ = true;
};

bool a_time(int64_t t)
{
    return t >= 0 && t <= max_session_us;
}

// Unlike an event's time, a frontier may be -1: that lies before the earliest possible event at 0,
// so nothing is known yet.
bool a_frontier(int64_t t)
{
    return t >= -1 && t <= max_session_us;
}

// Playing machines only, 0 to 5. The watcher's and the session's number, 6, fails here, and
// callers that accept it say so themselves.
bool a_machine(uint8_t number)
{
    return number < max_machines;
}

bool a_name(const std::string& name)
{
    // Empty passes. Bytes from 0x80 up fail whether char is signed (below 0x20) or unsigned (not
    // below 0x7F).
    return name.size() <= max_name &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool a_lead(uint32_t lead_us)
{
    return lead_us > 0 && lead_us <= max_lead_us;
}

// A count, then each event as time, machine, kind and payload. Keys with two bytes take 8+1+1+1+2
// = 13 bytes; the other kinds take 14.
void write_events(Writer& w, const std::vector<Event>& events)
{
    w.u16(static_cast<uint16_t>(events.size()));
    for (const Event& e : events) {
        w.i64(e.time_us);
        w.u8(e.machine);
        w.u8(static_cast<uint8_t>(e.kind));
        if (e.kind == Event::Kind::Keys) {
            w.u8(static_cast<uint8_t>(e.bytes.size()));
            w.bytes(e.bytes.data(), e.bytes.size());
        } else {
            w.u32(e.kind == Event::Kind::Lead ? e.lead_us : e.ticks);
        }
    }
}

// The kind is compared as a raw number and set only once it is known, so no undefined one gets
// into an Event. After a false return e may be half filled.
bool read_event(Reader& r, Event& e)
{
    uint8_t kind = 0;
    if (!r.i64(e.time_us) || !r.u8(e.machine) || !r.u8(kind)) return false;
    if (!a_time(e.time_us)) return false;
    if (kind == static_cast<uint8_t>(Event::Kind::Lead)) {
        e.kind = Event::Kind::Lead;
        // A lead belongs to the session, not to a machine, so this case must come before the
        // a_machine() check, which would refuse its number.
        return e.machine == session_number && r.u32(e.lead_us) && a_lead(e.lead_us);
    }
    if (!a_machine(e.machine)) return false;
    if (kind == static_cast<uint8_t>(Event::Kind::Keys)) {
        e.kind = Event::Kind::Keys;
        uint8_t n = 0;
        if (!r.u8(n) || n == 0 || n > max_event_bytes) return false;
        e.bytes.resize(n);
        return r.bytes(e.bytes.data(), n);
    }
    if (kind == static_cast<uint8_t>(Event::Kind::Biostime)) {
        e.kind = Event::Kind::Biostime;
        return r.u32(e.ticks);
    }
    return false;
}

bool read_events(Reader& r, std::vector<Event>& events)
{
    uint16_t n = 0;
    // The count is bounded before the list is sized by it.
    if (!r.u16(n) || n > max_log_events) return false;
    events.resize(n);
    for (Event& e : events)
        if (!read_event(r, e)) return false;
    return true;
}

// The order of these writes is the wire format: read_body() and its helpers must take the same
// fields in the same order, so change both sides together.
void write_body(Writer& w, const Message& m)
{
    using T = Message::Type;
    switch (m.type) {
    case T::Hello:
        w.bytes(magic, sizeof magic);
        // In a Hello the token holds the protocol version, which the caller must have set;
        // encode() does not fill it in.
        w.u16(static_cast<uint16_t>(m.token));
        w.text(m.text);
        w.text(m.name, max_name);
        w.u8(m.watching ? 1 : 0);
        w.u8(m.to_room ? 1 : 0);
        w.text(m.room, max_room);
        w.text(m.settings, max_settings);
        w.i64(m.midnight_ms);
        w.u32(m.lead_us);
        w.u8(m.expect);
        w.u16(static_cast<uint16_t>(m.files.size()));
        for (const FileDigest& f : m.files) {
            w.text(f.name);
            w.u64(f.size);
            w.u64(f.hash);
        }
        break;
    case T::Refuse:
    case T::Sound:
    case T::Dropped:
        w.text(m.text);
        break;
    case T::Ping:
    case T::Pong:
    case T::Probe:
    case T::Echo:
        w.u64(m.token);
        break;
    case T::Welcome:
        w.u8(m.machine);
        w.u32(m.lead_us);
        w.i64(m.midnight_ms);
        w.text(m.text);
        w.text(m.settings, max_settings);
        w.text(m.room, max_room);
        w.u8(static_cast<uint8_t>(m.machines.size()));
        for (const MachineState& s : m.machines) {
            w.u8(s.number);
            w.i64(s.live_from_us);
            w.i64(s.frontier_us);
            w.text(s.name, max_name);
        }
        break;
    case T::Log:
    case T::Events:
        write_events(w, m.events);
        break;
    case T::LogEnd:
        break;
    case T::Frontier:
        // Only number and frontier travel here; a receiver finds live_from_us and name at their
        // defaults.
        w.u8(static_cast<uint8_t>(m.machines.size()));
        for (const MachineState& s : m.machines) {
            w.u8(s.number);
            w.i64(s.frontier_us);
        }
        w.i64(m.time_us);
        w.u32(m.round_trip_us);
        break;
    case T::Live:
        w.u8(m.machine);
        w.i64(m.time_us);
        w.text(m.name, max_name);
        break;
    case T::Ready:
        w.i64(m.time_us);
        break;
    case T::Gone:
        w.u8(m.machine);
        break;
    }
}

bool read_hello(Reader& r, Message& m)
{
    char got[4];
    uint16_t version = 0, count = 0;
    if (!r.bytes(got, sizeof got) || std::memcmp(got, magic, sizeof magic) != 0) return false;
    // A newer protocol may lay out the rest differently: what follows is
    // read only when the versions agree, and the refusal names the version.
    if (!r.u16(version) || !r.text(m.text)) return false;
    m.token = version;
    if (version != protocol_version) {
        // Still a good message, but only token and text are filled. A caller must compare the
        // token with protocol_version before using another field.
        r.skip_rest();
        return true;
    }
    uint8_t watching = 0, to_room = 0;
    if (!r.text(m.name, max_name) || !a_name(m.name) || !r.u8(watching) || watching > 1 || !r.u8(to_room) ||
        to_room > 1 || !r.text(m.room, max_room) || !r.text(m.settings, max_settings) || !r.i64(m.midnight_ms) ||
        !r.u32(m.lead_us) || !r.u8(m.expect))
        return false;
    m.watching = watching == 1;
    m.to_room = to_room == 1;
    // An empty room is fine, but a name without to_room is refused. A lead of 0 passes here, as it
    // asks for none, while a_lead() alone would turn it down. The day ends at 86399999 ms.
    if ((!m.room.empty() && !valid_room(m.room)) || (!m.to_room && !m.room.empty()) || m.midnight_ms < 0 ||
        m.midnight_ms >= ms_per_day || (m.lead_us != 0 && !a_lead(m.lead_us)) || m.expect < 1 ||
        m.expect > max_machines)
        return false;
    if (!r.u16(count) || count > max_files) return false;
    m.files.resize(count);
    for (FileDigest& f : m.files)
        if (!r.text(f.name) || !r.u64(f.size) || !r.u64(f.hash)) return false;
    return true;
}

bool read_welcome(Reader& r, Message& m)
{
    uint8_t count = 0;
    if (!r.u8(m.machine) || !r.u32(m.lead_us) || !r.i64(m.midnight_ms) || !r.text(m.text) ||
        !r.text(m.settings, max_settings) || !r.text(m.room, max_room) || !r.u8(count) || count > max_machines)
        return false;
    if (!m.room.empty() && !valid_room(m.room)) return false;
    // A newcomer is a player, 0 to 5, or a watcher, 6. The lead must be set by now, so 0 is
    // refused here.
    if ((!a_machine(m.machine) && m.machine != watcher_number) || !a_lead(m.lead_us) || m.midnight_ms < 0 ||
        m.midnight_ms >= ms_per_day)
        return false;
    m.machines.resize(count);
    for (MachineState& s : m.machines)
        if (!r.u8(s.number) || !r.i64(s.live_from_us) || !r.i64(s.frontier_us) || !r.text(s.name, max_name) ||
            s.number > session_number || !a_time(s.live_from_us) || !a_frontier(s.frontier_us) || !a_name(s.name))
            return false;
    return true;
}

bool read_frontiers(Reader& r, Message& m)
{
    uint8_t count = 0;
    if (!r.u8(count) || count == 0 || count > max_machines) return false;
    m.machines.resize(count);
    // Number 6 passes, since a room reports its own frontier under session_number; 7 is refused.
    for (MachineState& s : m.machines)
        if (!r.u8(s.number) || !r.i64(s.frontier_us) || s.number > session_number || !a_frontier(s.frontier_us))
            return false;
    return r.i64(m.time_us) && a_frontier(m.time_us) && r.u32(m.round_trip_us) && m.round_trip_us <= max_round_trip_us;
}

bool read_body(Reader& r, Message& m)
{
    using T = Message::Type;
    switch (m.type) {
    case T::Hello: return read_hello(r, m);
    case T::Refuse:
    case T::Sound:
    case T::Dropped: return r.text(m.text);
    case T::Ping:
    case T::Pong:
    case T::Probe:
    case T::Echo: return r.u64(m.token);
    case T::Welcome: return read_welcome(r, m);
    case T::Log:
    case T::Events: return read_events(r, m.events);
    case T::LogEnd: return true;
    case T::Frontier: return read_frontiers(r, m);
    case T::Live:
        return r.u8(m.machine) && r.i64(m.time_us) && r.text(m.name, max_name) &&
               (a_machine(m.machine) || m.machine == watcher_number) && a_time(m.time_us) && a_name(m.name);
    case T::Ready: return r.i64(m.time_us) && a_time(m.time_us);
    case T::Gone: return r.u8(m.machine) && a_machine(m.machine);
    }
    // Reached only by a type the switch does not list; decode() has already refused numbers
    // outside Hello to Dropped.
    return false;
}

}  // namespace

// Plain character ranges, so the answer does not depend on the locale.
bool valid_room(const std::string& name)
{
    return !name.empty() && name.size() <= max_room && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The type byte comes first, as decode() needs it to choose the layout. A Ping is 1 + 8 = 9 bytes.
std::vector<uint8_t> encode(const Message& message)
{
    Writer w;
    w.u8(static_cast<uint8_t>(message.type));
    write_body(w, message);
    return w.take();
}

bool decode(const uint8_t* data, size_t size, Message& message)
{
    Reader r(data, size);
    uint8_t type = 0;
    // Checked before the cast to the enum. The test leans on Hello being the lowest type and
    // Dropped the highest, so a type added after Dropped has to move this bound.
    if (!r.u8(type) || type < static_cast<uint8_t>(Message::Type::Hello) ||
        type > static_cast<uint8_t>(Message::Type::Dropped))
        return false;
    // Clears what an earlier use left, so fields this type does not carry hold their defaults. A
    // bad type leaves the message untouched; a failure further on leaves it partly filled.
    message = Message{};
    message.type = static_cast<Message::Type>(type);
    // Bytes left over after the last field also make the message fail.
    return read_body(r, message) && r.done();
}

}  // namespace net
