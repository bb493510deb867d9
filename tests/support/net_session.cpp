// SPDX-License-Identifier: GPL-2.0-or-later
// The machines of an online session as real processes on loopback.
#include "net_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <queue>
#include <random>
#include <sstream>

namespace kivo_test {
namespace {

// Starts programs as child processes, each in a temporary folder of its own, and learns their
// progress by polling the files they write there every 10 ms. A Machine goes from start_machine()
// or start_server() through the wait functions to finish(), which collects the result; until then
// still_running() peeks with WNOWAIT, so the child stays collectable and its pid cannot be reused.
// LossyRelay stands apart: its thread owns the routing and the queue, and takes orders from the
// caller through atomics.
bool still_running(int pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Port 0 lets the kernel pick a free one, which port_of() then reads back.
int bound_socket(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

int port_of(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

}  // namespace

bool has_ipv6_loopback()
{
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // Binding to ::1 succeeds only when the address is configured; a socket alone could be had
    // without it.
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

Machine start_machine(const std::string& script, const MachineSetup& setup)
{
    Machine m;
    m.dir = make_temp_dir();
    // The temporary stream closes at the end of this statement, so the script is written out
    // before the child starts.
    std::ofstream(m.dir + "/script.txt") << script;
    std::vector<std::string> argv = setup.under;
    argv.insert(argv.end(), {setup.binary.empty() ? kivo_binary() : setup.binary, "--script",
                             m.dir + "/script.txt", "--shots", m.dir + "/shots", "--data",
                             setup.data.empty() ? built_data_dir() : setup.data});
    if (setup.headless) argv.push_back("--headless");
    argv.insert(argv.end(), setup.args.begin(), setup.args.end());
    Launch launch;
    if (!setup.headless) launch.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    m.pid = start_command(argv, m.dir, launch);
    return m;
}

bool wait_for_line(const Machine& machine, const std::string& file, const std::string& text, int timeout_ms)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < give_up) {
        // Reading before checking the process lets text from a machine that has already ended
        // still count.
        if (read_text(machine.dir + "/" + file).find(text) != std::string::npos) return true;
        if (!still_running(machine.pid)) return false;
        usleep(10000);
    }
    return false;
}

bool wait_for_error_line(const Machine& machine, const std::string& text, int timeout_ms)
{
    return wait_for_line(machine, "stderr.txt", text, timeout_ms);
}

bool wait_for_shot(const Machine& machine, const std::string& name, int timeout_ms)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string path = machine.dir + "/shots/" + name + ".png";
    while (std::chrono::steady_clock::now() < give_up) {
        // A picture is put in place whole, once written.
        if (access(path.c_str(), F_OK) == 0) return true;
        if (!still_running(machine.pid)) return false;
        usleep(10000);
    }
    return false;
}

int hosting_port(const Machine& machine)
{
    if (!wait_for_error_line(machine, "hosting on")) return 0;
    const std::string err = read_text(machine.dir + "/stderr.txt");
    const size_t at = err.find(", port ");
    // Skips the 7 characters of the marker: ", port 4321" gives 4321, as atoi stops at the first
    // character that is no digit.
    return at == std::string::npos ? 0 : std::atoi(err.c_str() + at + 7);
}

Machine start_server(const std::string& listen, const std::vector<std::string>& under,
                     const std::vector<std::string>& more)
{
    Machine m;
    m.dir = make_temp_dir();
    std::vector<std::string> argv = under;
    argv.insert(argv.end(), {KIVO_SERVER_BINARY, "--listen", listen});
    argv.insert(argv.end(), more.begin(), more.end());
    m.pid = start_command(argv, m.dir);
    return m;
}

int server_port(const Machine& server)
{
    if (!wait_for_line(server, "stdout.txt", "listening on", 10000)) return 0;
    const std::string out = read_text(server.dir + "/stdout.txt");
    const size_t at = out.find(", port ");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 7);
}

void stop_server(Machine& server)
{
    kill(server.pid, SIGTERM);
    finish(server, 30000);
}

void finish(Machine& machine, int timeout_ms)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (still_running(machine.pid) && std::chrono::steady_clock::now() < give_up) usleep(10000);
    // The child has not been collected yet, so the pid still names it even if it ends between the
    // check and the signal.
    if (still_running(machine.pid)) kill(machine.pid, SIGKILL);
    machine.run = finish_command(machine.pid, machine.dir);
}

// Members are initialised in the order the class declares them, which puts thread_ last, so run()
// starts with the socket, the target port and the atomics ready.
LossyRelay::LossyRelay(int target_port, double loss, int max_delay_ms, unsigned seed)
    : listen_fd_(bound_socket(0)), port_(port_of(listen_fd_)), target_port_(target_port),
      thread_([=, this] { run(loss, max_delay_ms, seed); })
{
}

LossyRelay::~LossyRelay()
{
    stop_ = true;
    // The thread must be done with listen_fd_ before it is closed; datagrams still waiting in its
    // queue are discarded unsent.
    thread_.join();
    close(listen_fd_);
}

// Each machine that sends to the relay gets a socket of its own towards the
// target, so that the target sees as many peers as there are machines.
void LossyRelay::run(double loss, int max_delay_ms, unsigned seed)
{
    using Clock = std::chrono::steady_clock;
    struct Datagram {
        Clock::time_point due;
        int fd;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
        bool operator>(const Datagram& o) const { return due > o.due; }
    };
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> delay(0, max_delay_ms);
    std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> pending;
    // Together the two maps route both ways: a sender's port finds its socket towards the target,
    // and that socket finds the sender's address for the answers.
    std::map<uint16_t, int> towards_target;  // by the sender's port
    std::map<int, sockaddr_in> sender_of;    // by the socket towards the target
    const sockaddr_in target = loopback(target_port_);

    auto take = [&](int fd, const sockaddr_in& to) {
        uint8_t buffer[65536];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0) return;
        int out_fd = fd == listen_fd_ ? 0 : listen_fd_;
        sockaddr_in dest = to;
        // A machine's datagram leaves through that machine's own socket, made on its first
        // datagram; an answer from the target leaves through listen_fd_, so the machine sees it
        // come from the port it sent to.
        if (fd == listen_fd_) {
            auto [it, fresh] = towards_target.try_emplace(from.sin_port, 0);
            if (fresh) {
                it->second = bound_socket(0);
                sender_of[it->second] = from;
            }
            out_fd = it->second;
            dest = target;
        }
        if (!healed_ && chance(random) < loss) {
            ++dropped_;
            return;
        }
        // Each datagram draws its own delay, so the order can change: one drawn 20 ms and one
        // taken 5 ms later with 3 ms leave swapped. After heal() new ones get 0, while those
        // already queued keep their due times.
        const int ms = healed_ ? 0 : delay(random);
        pending.push({Clock::now() + std::chrono::milliseconds(ms), out_fd, dest,
                      std::vector<uint8_t>(buffer, buffer + got)});
    };

    while (!stop_) {
        // Rebuilt on each turn because take() may have added sockets. The 1 ms timeout bounds the
        // wait, so due datagrams and stop_ are noticed even when nothing arrives.
        std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}};
        for (const auto& [port, fd] : towards_target) fds.push_back({fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 1);
        for (const pollfd& p : fds)
            if (p.revents & POLLIN) take(p.fd, p.fd == listen_fd_ ? target : sender_of[p.fd]);
        while (!pending.empty() && pending.top().due <= Clock::now()) {
            const Datagram& d = pending.top();
            sendto(d.fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
            pending.pop();
        }
    }
    for (const auto& [port, fd] : towards_target) close(fd);
}

void send_garbage(int port, int count, unsigned seed)
{
    const int fd = bound_socket(0);
    const sockaddr_in to = loopback(port);
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        // Gives 1 to 1400 bytes, never an empty datagram; the same seed repeats the same sequence.
        std::vector<uint8_t> bytes(1 + random() % 1400);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    close(fd);
}

}  // namespace kivo_test
