// SPDX-License-Identifier: GPL-2.0-or-later
// kivo-server: the rooms of online sessions, for machines that cannot reach
// each other. Every player's machine joins a room by its name; the room
// keeps the session's log and clock for them.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/net/address.h"
#include "platform/net/connect.h"
#include "platform/net/enet_transport.h"
#include "platform/net/version.h"
#include "platform/net/web_files.h"
#include "platform/net/websocket_transport.h"
#include "server/rooms.h"

namespace {

// Set by the signal handler and read by main's loop; volatile sig_atomic_t is a type that a
// handler may write.
volatile sig_atomic_t stopping = 0;

// Machines behind one address, over UDP and TCP alike: a household's, or
// more behind a carrier's NAT.
net::WebSocketSettings tcp_defaults()
{
    // Both Options and the help text take their values from here, so the help shows the defaults
    // that really apply.
    net::WebSocketSettings settings;
    settings.web_dir = files::web_folder();
    settings.connections_per_address = static_cast<int>(net::enet_peers_per_address);
    return settings;
}

// The listen address stays text here: parse_options checks it and main parses it again into host
// and port.
struct Options {
    std::string listen;
    net::WebSocketSettings tcp = tcp_defaults();
    server::Limits limits;
};

// Only raises the flag, since little else may be done inside a signal handler. The loop in main
// sees it once the current serve call returns.
void stop(int)
{
    stopping = 1;
}

// The steady clock does not jump when the system's time is set, so the differences that the rooms
// take between two readings stay true. Its value is no time of day.
int64_t real_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void log_line(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Output to a pipe or a file is buffered in blocks; the flush makes each line appear as it is
    // logged.
    std::fflush(stdout);
}

// Returns 2, the exit status for a wrong command line, so that parse_options can report and return
// in one statement.
int complain(const std::string& what)
{
    std::fprintf(stderr, "kivo-server: %s (try kivo-server --help)\n", what.c_str());
    return 2;
}

void print_help()
{
    // The arguments after the text must keep the order and types of its %s, %zu, %d and %d. They
    // come from fresh defaults, so options given before --help do not change what is shown.
    std::printf(
        "Usage: kivo-server [OPTION]...\n"
        "Holds the rooms of online KIVO sessions: each machine joins a room with\n"
        "kivo --join SERVER[:PORT]/ROOM, or opens a new one with kivo --join SERVER[:PORT]/.\n\n"
        "  --listen [ADDR:]PORT     listen on ADDR (default every interface) and PORT (default 5486),\n"
        "                           UDP for ENet and TCP for HTTP and WebSocket\n"
        "  --web DIR                serve the web build's files from DIR (default %s)\n"
        "  --max-rooms N            rooms open at once (default %zu)\n"
        "  --rooms-per-minute N     rooms one address may open in a minute (default %d)\n"
        "  --connections-per-address N\n"
        "                           machines connected at once from one address, over UDP and\n"
        "                           over TCP each (default %d)\n"
        "  --help                   show this help and exit\n"
        "  --version                show the version and exit\n",
        files::web_folder().c_str(), server::Limits().rooms, server::Limits().rooms_per_minute,
        tcp_defaults().connections_per_address);
}

bool parse_count(const std::string& text, long low, long high, long& value)
{
    // Nine digits at most keep std::stol from overflowing even a 32-bit long: 999999999 is below
    // 2147483647. Signs, spaces and an empty text are refused, while leading zeros pass, so "007"
    // is 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stol(text);
    return value >= low && value <= high;
}

// -1 when the server is to run, else the status to exit with.
int parse_options(int argc, char** argv, Options& o)
{
    // Arguments are taken from left to right, and the first --help, --version or error ends the
    // parsing, so nothing after it is looked at. An option given twice keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            print_help();
            return 0;
        }
        if (arg == "--version") {
            std::printf("kivo-server %s\n", program::version());
            return 0;
        }
        // A new option that takes a value must be added both here and in the chain below, whose
        // last branch takes whatever name is left as --connections-per-address.
        if (arg != "--listen" && arg != "--web" && arg != "--connections-per-address" && arg != "--max-rooms" &&
            arg != "--rooms-per-minute")
            return complain("unknown option " + arg);
        if (i + 1 >= argc) return complain(arg + " needs a value");
        // The next argument is the value whatever it looks like: "--web --help" names a folder
        // called "--help".
        const std::string value = argv[++i];
        long count = 0;
        if (arg == "--listen") {
            net::Address where;
            // Parsed only to refuse a bad address here, with the usage status; the result is
            // thrown away and the text is kept.
            if (!net::parse_address(value, false, where)) return complain("--listen takes [ADDR:]PORT, not " + value);
            o.listen = value;
        } else if (arg == "--web") {
            o.tcp.web_dir = value;
        } else if (arg == "--max-rooms") {
            if (!parse_count(value, 1, 100000, count)) return complain("--max-rooms takes 1 to 100000");
            o.limits.rooms = static_cast<size_t>(count);
        } else if (arg == "--rooms-per-minute") {
            if (!parse_count(value, 1, 1000, count)) return complain("--rooms-per-minute takes 1 to 1000");
            o.limits.rooms_per_minute = static_cast<int>(count);
        } else {
            if (!parse_count(value, 1, static_cast<long>(net::enet_most_peers), count))
                return complain("--connections-per-address takes 1 to " + std::to_string(net::enet_most_peers));
            o.tcp.connections_per_address = static_cast<int>(count);
        }
    }
    return -1;
}

// ENet on UDP and WebSocket with the web folder on TCP, at one port number.
std::unique_ptr<net::Transport> listen(net::Address& where, net::WebSocketSettings tcp, net::Opened& opened)
{
    // tcp is a copy, so the caller's options keep their own log setting.
    tcp.log = log_line;
    // The one number from --connections-per-address limits UDP here as well as TCP.
    const auto udp = [&](int& port, net::Opened& result) {
        return net::enet_listen(where.host, port, result, {}, net::enet_most_peers,
                                static_cast<size_t>(tcp.connections_per_address));
    };
    auto transport = net::listen_on_udp_and_tcp(where.host, where.port, {udp, &tcp, false}, opened);
    // This Folder is made only for the check. A missing web folder is logged and does not stop the
    // server, since machines can play without its pages.
    if (transport && !net::web::Folder(tcp.web_dir).serves())
        log_line("no web folder at " + tcp.web_dir + ": every page answers 404; the sessions go on");
    return transport;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    // 0 and 2 end the program here; only -1 goes on to listen.
    if (const int parsed = parse_options(argc, argv, options); parsed >= 0) return parsed;
    net::Address where;
    net::parse_address(options.listen, false, where);
    net::Opened opened = net::Opened::ok;
    auto transport = listen(where, options.tcp, opened);
    if (!transport) {
        std::fprintf(stderr, "kivo-server: cannot listen on %s: %s\n", net::host_and_port(where).c_str(),
                     opened == net::Opened::no_such_address ? "no such address" : "the port is taken");
        return 1;
    }
    // The handlers are set once the port is held; until then the signals keep their default
    // action. The empty flags leave out SA_RESTART.
    struct sigaction action = {};
    action.sa_handler = stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Without this, writing to a TCP connection that the other side has closed could end the whole
    // server; now the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);

    // The rooms use the transport by reference; declared after it, they are destroyed before it.
    // Each turn of the loop below waits at most 10 ms for an event, which bounds how late a stop
    // is noticed.
    server::Rooms rooms(*transport, options.limits, log_line);
    log_line("kivo-server " + std::string(program::version()) + " listening on " +
             (where.host.empty() ? std::string("every interface") : where.host) + ", port " +
             std::to_string(where.port));
    while (!stopping) rooms.serve(real_us(), 10);
    log_line("stopped with " + std::to_string(rooms.count()) + " rooms open");
    return 0;
}
