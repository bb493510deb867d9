// SPDX-License-Identifier: GPL-2.0-or-later
// The machines of an online session as real processes on loopback, and a
// relay that makes the link between two of them lossy and jittery.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kivo_run.h"

namespace kivo_test {

struct Machine {
    int pid = 0;
    std::string dir;  // its own: script.txt, shots/, stdout.txt, stderr.txt
    Run run;          // filled by finish()
};

struct MachineSetup {
    std::vector<std::string> args;  // after --script, --shots and --data
    bool headless = true;           // else a window run on SDL's dummy drivers, on the real clock
    std::string data;               // the built data set when empty
    std::string binary;             // the built program when empty
    std::vector<std::string> under; // a command the program runs under, such as ip netns exec NAME
};

Machine start_machine(const std::string& script, const MachineSetup& setup);
// Whether this machine has IPv6's loopback (::1) to test on.
bool has_ipv6_loopback();
// Waits until the file NAME that the machine writes in its folder (stdout.txt,
// stderr.txt) holds `text`; false after `timeout_ms` or when the machine has ended.
bool wait_for_line(const Machine& machine, const std::string& name, const std::string& text, int timeout_ms = 10000);
// Waits until the machine's standard error holds `text`; false after
// `timeout_ms` or when the machine has ended.
bool wait_for_error_line(const Machine& machine, const std::string& text, int timeout_ms = 10000);
// Waits until the machine has written the picture NAME.png of its script;
// false after `timeout_ms` or when the machine has ended.
bool wait_for_shot(const Machine& machine, const std::string& name, int timeout_ms = 120000);
// The port a hosting machine listens on, once it says; 0 when it does not.
int hosting_port(const Machine& machine);
// A session server listening at `listen` (on loopback, at a port of its own
// choosing), run under `under` when given, with the options `more`.
Machine start_server(const std::string& listen = "127.0.0.1:0", const std::vector<std::string>& under = {},
                     const std::vector<std::string>& more = {});
// The port a server listens on, once it says; 0 when it does not.
int server_port(const Machine& server);
// Stops the server as its service manager would, and collects what it wrote.
void stop_server(Machine& server);

// Waits for the machine to end; one still running after `timeout_ms` is
// killed, so that a session that hangs fails its test instead of the suite.
void finish(Machine& machine, int timeout_ms = 180000);

// Forwards datagrams between machines and `target_port` on loopback,
// dropping a share of them and delaying the rest by 0 to `max_delay_ms`.
class LossyRelay {
public:
    LossyRelay(int target_port, double loss, int max_delay_ms, unsigned seed);
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;
    int port() const { return port_; }
    long dropped() const { return dropped_; }
    // From now on the link is clean: nothing lost, nothing delayed.
    void heal() { healed_ = true; }

private:
    void run(double loss, int max_delay_ms, unsigned seed);
    int listen_fd_ = -1;
    int port_ = 0;
    int target_port_;
    std::atomic<bool> stop_{false};
    std::atomic<long> dropped_{0};
    std::atomic<bool> healed_{false};
    std::thread thread_;
};

// Sends `count` datagrams of random bytes to the port on loopback.
void send_garbage(int port, int count, unsigned seed);

}  // namespace kivo_test
