// SPDX-License-Identifier: GPL-2.0-or-later
// The decoder of the online session's messages: anything from the network
// is either a whole message within its bounds, which encodes back to the
// same bytes, or turned down.
#include "fuzz_input.h"
#include "platform/net/net_message.h"

namespace {

void check_bounds(const net::Message& m)
{
    fuzz::expect(m.text.size() <= net::max_text, "a text stays within its bound");
    fuzz::expect(m.settings.size() <= net::max_settings, "the settings stay within their bound");
    fuzz::expect(m.files.size() <= net::max_files, "a hello names a bounded number of files");
    fuzz::expect(m.machines.size() <= net::max_machines, "a session has at most six machines");
    fuzz::expect(m.events.size() <= net::max_log_events, "a message carries a bounded number of events");
    for (const net::Event& e : m.events) {
        fuzz::expect(e.time_us >= 0, "events are stamped with program times");
        if (e.kind == net::Event::Kind::Keys)
            fuzz::expect(!e.bytes.empty() && e.bytes.size() <= net::max_event_bytes, "a key event has a few bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    net::Message m;
    if (!net::decode(data, size, m)) return 0;
    check_bounds(m);
    // A hello of another protocol keeps only what every protocol has.
    if (m.type == net::Message::Type::Hello && m.token != net::protocol_version) return 0;
    const std::vector<uint8_t> again = net::encode(m);
    fuzz::expect(again == std::vector<uint8_t>(data, data + size), "a message encodes back to its bytes");
    return 0;
}
