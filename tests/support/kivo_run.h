// Runs the real program headless with a script and reads the pictures of the
// screen that it writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo_test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    std::array<std::array<uint8_t, 3>, 256> palette{};
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Run {
    int status = -1;
    std::string out;   // standard output
    std::string err;   // standard error
    std::string dir;   // the run's own directory; shots are in dir/shots
    bool shot(const std::string& name, Picture& picture) const;
};

// A fresh directory for one test's files.
std::string make_temp_dir();

// Runs `kivo --headless --script S --shots DIR/shots --data DATA` plus
// `args`, with the script text `script`. `data` defaults to the built data set.
Run run_kivo(const std::string& script, const std::vector<std::string>& args = {}, const std::string& data = "");

// Runs any command line with its output captured; standard input is the
// file `input`, or empty.
Run run_command(const std::vector<std::string>& argv, const std::string& dir, const std::string& input = "");

bool read_png(const std::string& path, Picture& picture);

// A copy of the built data set in a new directory, to break on purpose.
std::string copy_of_data();

const std::string& kivo_binary();
const std::string& built_data_dir();

}  // namespace kivo_test
