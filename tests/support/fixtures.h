// SPDX-License-Identifier: GPL-2.0-or-later
// The files of tests/fixtures: what earlier versions of the game wrote.
#pragma once

#include <string>

namespace kivo_test {

inline std::string fixture(const std::string& name)
{
    return std::string(KIVO_FIXTURES_DIR) + "/" + name;
}

}  // namespace kivo_test
