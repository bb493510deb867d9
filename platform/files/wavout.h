// SPDX-License-Identifier: GPL-2.0-or-later
// A 16-bit mono PCM WAV file written as it grows (see files::OutputFile). Its
// header is brought up to date every second of sound and when it is
// finished, so that even the temporary file of a program that was killed is
// a valid WAV of the sound up to that second. A write that fails is reported
// (files::output_failed) and ends the file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/output_file.h"

namespace wavout {

struct File {
    files::OutputFile out;
    int rate = 0;  // may be chosen after the first frames are written, until finish
    uint32_t frames = 0;
    uint32_t frames_in_header = 0;
};

bool open(File& file, const std::string& path);
bool is_open(const File& file);
void append(File& file, const int16_t* frames, uint32_t count);
void append_silence(File& file, uint32_t count);
// Puts the finished file in place.
void finish(File& file);

}  // namespace wavout
