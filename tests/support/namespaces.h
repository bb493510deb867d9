// SPDX-License-Identifier: GPL-2.0-or-later
// Network namespaces for a test, each a machine or a switch of its own,
// cabled with veth pairs; all of them go when the test ends. Nothing of them
// touches this machine's own interfaces.
#pragma once

#include <string>
#include <vector>

namespace kivo_test {

class Namespaces {
public:
    Namespaces();
    ~Namespaces();
    Namespaces(const Namespaces&) = delete;
    Namespaces& operator=(const Namespaces&) = delete;

    // A new namespace; false (and error() says why) when it cannot be made.
    bool make(const std::string& what);
    // The namespace's name, unique to this test run.
    std::string name(const std::string& what) const { return prefix_ + what; }
    // The command that runs a program in it.
    std::vector<std::string> runner(const std::string& what) const;
    // Runs `command` in the namespace `what`; false when it fails.
    bool run(const std::string& what, const std::vector<std::string>& command);
    // Runs ip(8) with `args`, in no namespace of its own.
    bool ip(std::vector<std::string> args);
    // A cable between two namespaces: the interface `a_end` in `a` and `b_end`
    // in `b`, each up, with its address when one is given ("10.0.0.1/24").
    bool cable(const std::string& a, const std::string& a_end, const std::string& a_address, const std::string& b,
               const std::string& b_end, const std::string& b_address);

    // Why something could not be made; empty while all of it stands.
    const std::string& error() const { return error_; }

private:
    bool check(const std::vector<std::string>& command);
    std::string prefix_;
    std::vector<std::string> made_;
    std::string error_;
};

}  // namespace kivo_test
