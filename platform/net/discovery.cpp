// SPDX-License-Identifier: GPL-2.0-or-later
// Finding a game on the local network: the query and the answer, the host's
// answers and the search.
#include "platform/net/discovery.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <tuple>

#include "platform/files/handles.h"
#include "platform/net/net_message.h"
#include "platform/net/version.h"

namespace net::discovery {
namespace {

// Both datagrams begin with the magic, the format and their kind. A
// datagram that begins "KI" is never the network library's: it reads the
// first two bytes as a compressed packet for peer 2889.
constexpr uint8_t magic[4] = {'K', 'I', 'V', 'O'};
constexpr uint8_t query_kind = 'Q';
constexpr uint8_t answer_kind = 'A';
constexpr size_t kind_at = 5;
constexpr size_t nonce_at = 6;
// The answer's fields after the nonce; the query is zeros from there on.
constexpr size_t machines_at = 14;
constexpr size_t flags_at = 15;
constexpr size_t name_at = 16;  // a length, then max_name bytes
constexpr size_t version_at = name_at + 1 + max_name;
static_assert(version_at + 1 + max_version == datagram_bytes);
constexpr uint8_t takes_more_flag = 1;

// An address is answered four times a second at most, four times at once.
constexpr int64_t answer_gap_ms = 250;
constexpr int64_t burst_ms = 3 * answer_gap_ms;
// The addresses whose allowance is in use that the host keeps; a query from
// one more goes unanswered until a place is free again.
constexpr size_t askers_kept = 32;

// The search sends its query this many times, this far apart, in case one
// is lost.
constexpr int query_rounds = 3;
constexpr auto query_gap = std::chrono::milliseconds(400);

bool printable(uint8_t c)
{
    return c >= 0x20 && c < 0x7F;
}

bool zeros(const uint8_t* from, const uint8_t* to)
{
    return std::all_of(from, to, [](uint8_t c) { return c == 0; });
}

std::vector<uint8_t> header(uint8_t kind, uint64_t nonce)
{
    std::vector<uint8_t> b(datagram_bytes, 0);
    std::copy(std::begin(magic), std::end(magic), b.begin());
    b[4] = format_version;
    b[kind_at] = kind;
    for (size_t i = 0; i < 8; ++i) b[nonce_at + i] = static_cast<uint8_t>(nonce >> (8 * i));
    return b;
}

bool read_header(const uint8_t* data, size_t size, uint8_t kind, uint64_t& nonce)
{
    if (size != datagram_bytes || !std::equal(std::begin(magic), std::end(magic), data) || data[4] != format_version ||
        data[kind_at] != kind)
        return false;
    nonce = 0;
    for (size_t i = 8; i-- > 0;) nonce = (nonce << 8) | data[nonce_at + i];
    return true;
}

// A text field: its length, then its characters padded with zeros.
void put_text(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& text)
{
    std::string kept;
    for (const char c : text)
        if (printable(static_cast<uint8_t>(c)) && kept.size() < width) kept += c;
    b[at] = static_cast<uint8_t>(kept.size());
    std::copy(kept.begin(), kept.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 1));
}

bool read_text(const uint8_t* data, size_t at, size_t width, std::string& text)
{
    const size_t n = data[at];
    if (n == 0 || n > width) return false;
    const uint8_t* chars = data + at + 1;
    if (!std::all_of(chars, chars + n, printable) || !zeros(chars + n, chars + width)) return false;
    text.assign(chars, chars + n);
    return true;
}

// Where an answer may go: one machine's address and port, not a multicast
// group. (The host's socket sends no broadcast: the system refuses it.)
bool one_machine(uint32_t ip, uint16_t port)
{
    return ip != 0 && ip < 0xE0000000 && port != 0;
}

// The query's nonce: no game's randomness, only this search sees it.
uint64_t fresh_nonce()
{
    std::random_device random;
    return (uint64_t{random()} << 32) ^ random();
}

sockaddr_in socket_address(uint32_t ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Where the query goes: the broadcast of every network, then each
// interface's own (the first needs a default route on Linux).
std::vector<uint32_t> broadcast_addresses()
{
    std::vector<uint32_t> out = {INADDR_BROADCAST};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    const handles::Interfaces interfaces(list);
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        const unsigned wanted = IFF_UP | IFF_BROADCAST;
        if ((i->ifa_flags & wanted) != wanted || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET ||
            !i->ifa_broadaddr)
            continue;
        const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
        if (ip != 0 && std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
    }
    return out;
}

void send_query(int fd, const std::vector<uint8_t>& query, const std::vector<uint32_t>& targets, int port)
{
    for (const uint32_t ip : targets) {
        // A network that cannot be reached is left out.
        const sockaddr_in to = socket_address(ip, port);
        sendto(fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

// An answer to this search from a host not yet found joins the list.
void take_answer(int fd, int port, uint64_t nonce, std::vector<Found>& found)
{
    uint8_t bytes[datagram_bytes + 1];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got = recvfrom(fd, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    Found f;
    if (got < 0 || !decode_answer(bytes, static_cast<size_t>(got), f.answer) || f.answer.nonce != nonce ||
        ntohs(from.sin_port) != port)
        return;
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    f.address = std::string(ip) + ":" + std::to_string(port);
    if (std::none_of(found.begin(), found.end(), [&](const Found& o) { return o.address == f.address; }))
        found.push_back(f);
}

std::string describe(const Found& f)
{
    const int n = f.answer.machines;
    std::string text = f.answer.name + " at " + f.address + ", " + std::to_string(n);
    text += n == 1 ? " machine" : " machines";
    if (!f.answer.takes_more) text += ", full";
    if (f.answer.version != program::version()) text += ", version " + f.answer.version;
    return text;
}

}  // namespace

std::vector<uint8_t> encode_query(uint64_t nonce)
{
    return header(query_kind, nonce);
}

std::vector<uint8_t> encode_answer(const Answer& answer)
{
    std::vector<uint8_t> b = header(answer_kind, answer.nonce);
    b[machines_at] = answer.machines;
    b[flags_at] = answer.takes_more ? takes_more_flag : 0;
    put_text(b, name_at, max_name, answer.name);
    put_text(b, version_at, max_version, answer.version);
    return b;
}

bool decode_query(const uint8_t* data, size_t size, uint64_t& nonce)
{
    return read_header(data, size, query_kind, nonce) && zeros(data + machines_at, data + size);
}

bool decode_answer(const uint8_t* data, size_t size, Answer& answer)
{
    Answer a;
    if (!read_header(data, size, answer_kind, a.nonce)) return false;
    a.machines = data[machines_at];
    a.takes_more = data[flags_at] == takes_more_flag;
    if (a.machines == 0 || a.machines > max_machines || (data[flags_at] & ~takes_more_flag) != 0 ||
        !read_text(data, name_at, max_name, a.name) || !read_text(data, version_at, max_version, a.version))
        return false;
    answer = std::move(a);
    return true;
}

std::string shown_name(const std::string& name)
{
    std::string shown;
    for (const char c : name)
        if (printable(static_cast<uint8_t>(c)) && shown.size() < max_name) shown += c;
    return shown;
}

std::string machine_name()
{
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0) {
        // The short name of the machine: its domain says little on a local network.
        const std::string name = shown_name(std::string(host).substr(0, std::string(host).find('.')));
        if (!name.empty()) return name;
    }
    if (const passwd* user = getpwuid(geteuid())) {
        const std::string name = shown_name(user->pw_name);
        if (!name.empty()) return name;
    }
    return "KIVO";
}

bool Answerer::take(const uint8_t* data, size_t size, uint32_t ip, uint16_t port, int64_t now_ms,
                    std::vector<uint8_t>& answer)
{
    answer.clear();
    if (size < sizeof magic || !std::equal(std::begin(magic), std::end(magic), data)) return false;
    uint64_t nonce = 0;
    if (decode_query(data, size, nonce) && one_machine(ip, port) && allowed(ip, now_ms)) {
        Answer a = status_();
        a.nonce = nonce;
        answer = encode_answer(a);
    }
    return true;
}

bool Answerer::allowed(uint32_t ip, int64_t now_ms)
{
    auto asker = std::find_if(askers_.begin(), askers_.end(), [ip](const Asker& a) { return a.ip == ip; });
    if (asker == askers_.end()) {
        // An address whose allowance is whole again is as good as new, and
        // gives its place up.
        asker = std::find_if(askers_.begin(), askers_.end(), [now_ms](const Asker& a) { return a.due_ms <= now_ms; });
        if (asker == askers_.end()) {
            if (askers_.size() == askers_kept) return false;
            asker = askers_.insert(askers_.end(), Asker{});
        }
        *asker = {ip, now_ms};
    }
    const int64_t due = std::max(asker->due_ms, now_ms);
    if (due - now_ms > burst_ms) return false;
    asker->due_ms = due + answer_gap_ms;
    return true;
}

Datagrams answer_searches(const std::string& name, const Lockstep& lockstep)
{
    const std::string given = shown_name(name);
    Answerer answerer([shown = given.empty() ? machine_name() : given, &lockstep] {
        Answer a;
        a.name = shown;
        a.version = program::version();
        a.machines = static_cast<uint8_t>(lockstep.live_count());
        a.takes_more = a.machines < max_machines && !lockstep.log_full();
        return a;
    });
    return [answerer](const uint8_t* data, size_t size, uint32_t ip, uint16_t port,
                      std::vector<uint8_t>& answer) mutable {
        using namespace std::chrono;
        const int64_t now_ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        return answerer.take(data, size, ip, port, now_ms, answer);
    };
}

bool search(int port, int duration_ms, std::vector<Found>& found)
{
    const handles::Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (socket.get() < 0 || setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return false;
    const uint64_t nonce = fresh_nonce();
    const std::vector<uint8_t> query = encode_query(nonce);
    const std::vector<uint32_t> targets = broadcast_addresses();
    using std::chrono::steady_clock;
    const steady_clock::time_point start = steady_clock::now();
    const steady_clock::time_point end = start + std::chrono::milliseconds(duration_ms);
    int rounds = 0;
    for (steady_clock::time_point now = start; now < end; now = steady_clock::now()) {
        const steady_clock::time_point next_round = start + query_gap * rounds;
        if (rounds < query_rounds && now >= next_round) {
            send_query(socket.get(), query, targets, port);
            ++rounds;
            continue;
        }
        const steady_clock::time_point until = rounds < query_rounds ? std::min(next_round, end) : end;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd ready{socket.get(), POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(wait)) > 0) take_answer(socket.get(), port, nonce, found);
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.answer.name, a.address) < std::tie(b.answer.name, b.address);
    });
    return true;
}

int choose_host(int port, const Say& say, std::string& address)
{
    std::vector<Found> found;
    if (!search(port, search_ms, found)) {
        say("cannot open a network connection");
        return 1;
    }
    const std::string where = "on the local network (UDP port " + std::to_string(port) + ")";
    if (found.empty()) {
        say("found no KIVO host " + where);
        return 1;
    }
    if (found.size() == 1) {
        say("found " + describe(found[0]) + "; joining it");
        address = found[0].address;
        return -1;
    }
    say("found " + std::to_string(found.size()) + " KIVO hosts " + where + "; join one with --join ADDR:PORT:");
    for (const Found& f : found) say("  " + describe(f));
    return 2;
}

}  // namespace net::discovery
