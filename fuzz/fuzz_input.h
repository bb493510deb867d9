// SPDX-License-Identifier: GPL-2.0-or-later
// What the fuzz targets share: the input of a run written as a data file,
// and a check of what the readers promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Writes the input as the data file `name` into this process's own data
// directory, where the readers look for it.
void write_data_file(const char* name, const uint8_t* data, size_t size);

// Ends the run as a finding when a reader broke its promise.
void expect(bool holds, const char* promise);

}  // namespace fuzz
