// A 16-bit mono PCM WAV file written as it grows; its header is completed
// when it is finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace wavout {

struct File {
    std::FILE* f = nullptr;
    int rate = 0;  // may be chosen after the first frames are written, until finish
    uint32_t frames = 0;
};

bool open(File& file, const std::string& path);
void append(File& file, const int16_t* frames, uint32_t count);
void append_silence(File& file, uint32_t count);
void finish(File& file);

}  // namespace wavout
