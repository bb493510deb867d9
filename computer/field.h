// SPDX-License-Identifier: GPL-2.0-or-later
// The open space that plans are weighed by, counted on the open cells of the
// sight as rows of bits: near a cell, step by step a whole row at a time;
// and for the master over the whole play area, some cells closed for a plan,
// filled run by run from a cell, so that a count costs a few operations a
// run of open cells rather than a few a cell.
#pragma once

#include <cstdint>

#include "sight.h"

namespace computer {

// The farthest that open space is counted near a cell, in steps of a cell.
constexpr int near_reach = 31;

// The open cells that can be reached from cell `c` in up to `reach` steps
// to a side (`reach` up to near_reach), not through the `closed` cells,
// counted up to `cap`; `c` counts, open or not.
int open_near(int c, const int* closed, int closed_count, int reach, int cap);

struct Field {
    uint64_t open[cells_h][row_words];
    uint64_t reached[cells_h][row_words];
};

// The open cells as the sight has them now, none reached.
void start_field(Field& f);
void close_cell(Field& f, int c);
// A fill may start from a cell whose middle a head does not fit on (a head
// stands near it).
void open_cell_of(Field& f, int c);
bool reached(const Field& f, int c);
// Reaches the open cells that can be reached from cell `c` through open
// cells and were not reached before, a run of open cells in a row at a time,
// up to `runs` runs, and counts them; whole when it reached them all.
struct Filled {
    int cells;
    bool whole;
};
Filled fill_from(Field& f, int c, int runs);

}  // namespace computer
