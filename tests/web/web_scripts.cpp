// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the scripts that the web tests play both in the page and natively
// (web_test.py), built the way the program tests build theirs: the title,
// the front end, a match of two worms, one the computer's, to the winner's
// shimmer and back to the menu, rounds of six computer worms, and the
// machines' scripts of the online matches.
//
//   kivo_web_scripts DIR     writes DIR/NAME.txt for each case
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/kivo_run.h"

namespace {

using kivo_test::Script;

constexpr int key_c = 46, key_right = 205, key_down = 208, key_enter = 28, key_space = 57, key_esc = 1;
// Long enough for the two worms' match to reach its winner, who then
// shimmers until Space.
constexpr int two_worm_match_ms = 4 * 60 * 1000;
// Some rounds of six worms.
constexpr int six_worm_rounds_ms = 3 * 60 * 1000;

// Pictures of the first round and of a later one.
Script& rounds(Script& s)
{
    return s.shot("round", 3000).shot("later", 20000);
}

Script title()
{
    Script s(0);
    return s.shot("early", 700).shot("middle", 2300).shot("late", 2500).shot("hold", 2000).close();
}

Script front_end()
{
    Script s;
    s.shot("row").tap(key_space).tap(key_enter).shot("left").tap(30).shot("right").tap(32).shot("keys");
    s.tap(key_right).tap(key_c).shot("computer").tap(key_down).shot("main");
    s.tap(key_down).tap(key_enter).shot("options").tap(key_enter).tap(key_down).tap(key_enter).shot("stepped");
    return s.tap(key_esc).close();
}

// Worm 0 on A/D, who steers not at all, against the computer on worm 1.
Script two_worms()
{
    Script s;
    s.enable_worms(1).tap(key_right).tap(key_c).tap(key_down).tap(key_enter);
    // Once the match is won: the winner's colours a few frames apart, Space,
    // and the menu.
    rounds(s).wait(two_worm_match_ms).shot("win1").shot("win2", 150);
    return s.tap(key_space, 100).shot("menu", 2500).close();
}

Script six_computers()
{
    Script s;
    for (int w = 0; w < 6; ++w) {
        if (w > 0) s.tap(key_right);
        s.tap(key_c);
    }
    s.tap(key_down).tap(key_enter);
    return rounds(s).shot("rounds", six_worm_rounds_ms).close();
}

bool write(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool written = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kivo_web_scripts DIR\n");
        return 2;
    }
    const std::pair<const char*, Script> cases[] = {
        {"title", title()}, {"front_end", front_end()}, {"two_worms", two_worms()}, {"six_computers", six_computers()}};
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [name, script] : cases) texts.emplace_back(name, script.text());
    // The online tests' matches: three machines in one room, two in another.
    for (const auto& [room, count, steer_ms] : {std::tuple{"online", 3, 26000}, std::tuple{"garden", 2, 27500}}) {
        const std::vector<std::string> scripts = kivo_test::match_scripts(count, steer_ms);
        for (size_t k = 0; k < scripts.size(); ++k)
            texts.emplace_back(std::string(room) + "_" + std::to_string(k), scripts[k]);
    }
    for (const auto& [name, text] : texts) {
        const std::string path = std::string(argv[1]) + "/" + name + ".txt";
        if (!write(path, text)) {
            std::fprintf(stderr, "kivo_web_scripts: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
