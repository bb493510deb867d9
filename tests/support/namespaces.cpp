// SPDX-License-Identifier: GPL-2.0-or-later
// Network namespaces for a test.
#include "namespaces.h"

#include <unistd.h>

#include "kivo_run.h"

namespace kivo_test {
namespace {

// Builds a small virtual network by running the ip tool as a child process for each step. Every
// command ends up in check(), which turns the exit status into a bool and keeps the text of the
// first failure in error_. make() has to succeed for both names before cable() can join them, and
// the destructor deletes the namespaces listed in made_.
std::string ip_command()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip"})
        if (access(path, X_OK) == 0) return path;
    return "ip";
}

}  // namespace

Namespaces::Namespaces() : prefix_("kivo" + std::to_string(getpid()) + "-") {}

Namespaces::~Namespaces()
{
    for (const std::string& ns : made_) ip({"netns", "delete", ns});
}

bool Namespaces::make(const std::string& what)
{
    if (!ip({"netns", "add", name(what)})) return false;
    // Recorded as soon as the add succeeds, so the namespace is deleted even when bringing up lo
    // fails below.
    made_.push_back(name(what));
    return run(what, {ip_command(), "link", "set", "lo", "up"});
}

std::vector<std::string> Namespaces::runner(const std::string& what) const
{
    return {ip_command(), "netns", "exec", name(what)};
}

bool Namespaces::run(const std::string& what, const std::vector<std::string>& command)
{
    std::vector<std::string> args = runner(what);
    args.insert(args.end(), command.begin(), command.end());
    return check(args);
}

bool Namespaces::ip(std::vector<std::string> args)
{
    args.insert(args.begin(), ip_command());
    return check(args);
}

bool Namespaces::cable(const std::string& a, const std::string& a_end, const std::string& a_address,
                       const std::string& b, const std::string& b_end, const std::string& b_address)
{
    const std::string ip = ip_command();
    // One command creates both ends, the far one directly inside `b`; `this->` is needed because
    // the local string hides the method.
    if (!this->ip({"-n", name(a), "link", "add", a_end, "type", "veth", "peer", "name", b_end, "netns", name(b)}))
        return false;
    const auto set_up = [&](const std::string& ns, const std::string& end, const std::string& address) {
        return (address.empty() || run(ns, {ip, "addr", "add", address, "dev", end})) &&
               run(ns, {ip, "link", "set", end, "up"});
    };
    return set_up(a, a_end, a_address) && set_up(b, b_end, b_address);
}

bool Namespaces::check(const std::vector<std::string>& command)
{
    const Run run = run_command(command, make_temp_dir(), {.time_limit_ms = 30000});
    // Only the first failure is recorded; later ones still return false but leave its text alone.
    if (run.status != 0 && error_.empty()) {
        for (const std::string& a : command) error_ += a + " ";
        error_ += "ended with " + std::to_string(run.status) + ": " + run.err.substr(0, run.err.find('\n'));
    }
    return run.status == 0;
}

}  // namespace kivo_test
