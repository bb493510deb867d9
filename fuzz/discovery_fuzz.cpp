// SPDX-License-Identifier: GPL-2.0-or-later
// The decoder of the datagrams that find a game on the local network, and
// the host's answer: anything from the network is either a whole query or
// answer within its bounds, which encodes back to the same bytes, or turned
// down; and only a query gets an answer, no larger than it.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/net/discovery.h"
#include "platform/net/net_message.h"

namespace {

namespace discovery = net::discovery;

bool printable(const std::string& text)
{
    for (const char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

void check_answer(const discovery::Answer& a, const std::vector<uint8_t>& bytes)
{
    fuzz::expect(!a.name.empty() && a.name.size() <= discovery::max_name && printable(a.name),
                 "a name is a few printable characters");
    fuzz::expect(!a.version.empty() && a.version.size() <= discovery::max_version && printable(a.version),
                 "a version is a few printable characters");
    fuzz::expect(a.machines >= 1 && a.machines <= net::max_machines, "a session has one to six machines");
    fuzz::expect(discovery::encode_answer(a) == bytes, "an answer encodes back to its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    uint64_t nonce = 0;
    const bool query = discovery::decode_query(data, size, nonce);
    if (query) fuzz::expect(discovery::encode_query(nonce) == bytes, "a query encodes back to its bytes");
    discovery::Answer answer;
    if (discovery::decode_answer(data, size, answer)) check_answer(answer, bytes);

    discovery::Answerer host([] {
        discovery::Answer a;
        a.name = "host";
        a.version = "1.0.0";
        return a;
    });
    std::vector<uint8_t> reply;
    host.take(data, size, 0x0A3A0001, 40000, 0, reply);
    fuzz::expect(reply.empty() || (query && reply.size() <= size), "only a query is answered, by no more bytes");
    return 0;
}
