// SPDX-License-Identifier: GPL-2.0-or-later
// Finding a game on the local network: a query broadcast to the session's
// port, the answer of every host that hears it, and the search of a machine
// that joins without an address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/enet_transport.h"
#include "platform/net/lockstep.h"
#include "platform/net/role.h"

namespace net::discovery {

// A query and an answer have one size: a host never sends more than it was
// sent, and answers nothing else.
constexpr size_t datagram_bytes = 64;
constexpr uint8_t format_version = 1;
constexpr size_t max_name = 12;
constexpr size_t max_version = 34;
// How long a machine that joins without an address listens for hosts.
constexpr int search_ms = 2000;

struct Answer {
    uint64_t nonce = 0;      // the query's
    std::string name;        // the host's: 1 to max_name printable characters
    std::string version;     // its KIVO version: 1 to max_version printable characters
    uint8_t machines = 1;    // in its session, the host among them: 1 to max_machines
    bool takes_more = true;  // another machine may join
};

std::vector<uint8_t> encode_query(uint64_t nonce);
// Writes at most max_name of the name's printable characters and
// max_version of the version's.
std::vector<uint8_t> encode_answer(const Answer& answer);
// False for anything but a whole, well-formed query or answer of this format.
bool decode_query(const uint8_t* data, size_t size, uint64_t& nonce);
bool decode_answer(const uint8_t* data, size_t size, Answer& answer);

// What a name may show: its printable characters, at most max_name of them.
std::string shown_name(const std::string& name);
// This machine's name for its session: its host name, else the user's login
// name, else "KIVO".
std::string machine_name();

// The host's side: answers to the queries that reach its port, at most a few
// a second to each address.
class Answerer {
public:
    // What the host says of its session now; the nonce is the query's.
    using Status = std::function<Answer()>;
    explicit Answerer(Status status) : status_(std::move(status)) {}

    // A datagram that came to the port from `ip`:`port` (IPv4, host byte
    // order) at the real time `now_ms`: false when it is none of discovery's
    // (the session's to take); else true, with `answer` filled when it gets
    // one.
    bool take(const uint8_t* data, size_t size, uint32_t ip, uint16_t port, int64_t now_ms,
              std::vector<uint8_t>& answer);

private:
    // An address that has asked lately: the time from which its allowance
    // holds no answer that was given (the generic cell rate algorithm).
    struct Asker {
        uint32_t ip = 0;
        int64_t due_ms = 0;
    };
    bool allowed(uint32_t ip, int64_t now_ms);

    Status status_;
    std::vector<Asker> askers_;
};

// The host's hook on its port: answers with the name given (this machine's
// when it shows nothing) and the state of the session that `lockstep` keeps.
Datagrams answer_searches(const std::string& name, const Lockstep& lockstep);

struct Found {
    std::string address;  // ADDR:PORT, as --join takes it
    Answer answer;
};

// Asks every host on the local network that listens on `port` for
// `duration_ms`, by broadcast on every interface; false when no socket
// could be opened. Each host is found once, at the address it answered from.
bool search(int port, int duration_ms, std::vector<Found>& found);

// The search of --join without an address. Returns -1 with `address` set to
// the only host found; else, having said why (none found, or the list of
// those found to choose from), the status to exit with.
int choose_host(int port, const Say& say, std::string& address);

}  // namespace net::discovery
