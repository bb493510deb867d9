// SPDX-License-Identifier: GPL-2.0-or-later
// The master's count of open space over the whole play area.
#include "field.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace computer {
namespace {

constexpr uint64_t one = 1;

bool bit(const uint64_t* row, int x)
{
    return row[x / 64] >> (x % 64) & 1;
}

// The bits x and above of a word.
constexpr uint64_t from_bit(int x)
{
    return ~uint64_t{0} << x;
}

// The first cell of the run of open cells through x: the closed cell below
// it is always found, as the cells on the screen's edge are never open.
int run_start(const uint64_t* open, int x)
{
    int w = x / 64;
    uint64_t closed = ~open[w] & ~from_bit(x % 64);
    while (!closed) closed = ~open[--w];
    return w * 64 + 63 - std::countl_zero(closed) + 1;
}

int run_end(const uint64_t* open, int x)
{
    int w = x / 64;
    uint64_t closed = ~open[w] & (from_bit(x % 64) << 1);
    while (!closed) closed = ~open[++w];
    return w * 64 + std::countr_zero(closed) - 1;
}

// The bits x1 to x2 of word w.
uint64_t span_in_word(int w, int x1, int x2)
{
    const int lo = std::max(x1 - w * 64, 0), hi = std::min(x2 - w * 64, 63);
    return from_bit(lo) & (~uint64_t{0} >> (63 - hi));
}

// The set bits of a word. std::popcount is a call into the compiler's
// library on processors that the build may not assume to count bits.
int bits_in(uint64_t v)
{
    v -= v >> 1 & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + (v >> 2 & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((v * 0x0101010101010101u) >> 56);
}

// A row of 64 cells from cell x0 on (cells below 0 closed).
uint64_t window_of(const uint64_t* row, int x0)
{
    if (x0 < 0) return row[0] << -x0;
    const int w = x0 / 64, shift = x0 % 64;
    return shift ? row[w] >> shift | row[w + 1] << (64 - shift) : row[w];
}

struct Seed {
    int16_t y, x;
};
Seed stack[cells_h * cells_w];

}  // namespace

int open_near(int c, const int* closed, int closed_count, int reach, int cap)
{
    // A window of 64 columns, the cell in the middle, and a row more at the
    // top and the bottom that stays empty.
    static uint64_t open[cells_h + 2], seen[cells_h + 2], fronts[2][cells_h + 2];
    static_assert(2 * near_reach + 1 < 64, "the window holds the reach either way");
    const int cy = c / cells_w, cx = c % cells_w, x0 = cx - 32;
    const int top = std::max(cy - reach, 0) + 1, bottom = std::min(cy + reach, cells_h - 1) + 1;
    for (int y = top; y <= bottom; ++y) {
        open[y] = window_of(open_row[y - 1], x0);
        seen[y] = fronts[0][y] = fronts[1][y] = 0;
    }
    fronts[0][top - 1] = fronts[0][bottom + 1] = fronts[1][top - 1] = fronts[1][bottom + 1] = 0;
    for (int i = 0; i < closed_count; ++i) {
        const int y = closed[i] / cells_w + 1, x = closed[i] % cells_w - x0;
        if (y >= top && y <= bottom && x >= 0 && x < 64) open[y] &= ~(one << x);
    }
    uint64_t* front = fronts[0];
    uint64_t* next = fronts[1];
    seen[cy + 1] = front[cy + 1] = one << 32;
    // The count is checked against the cap every few steps only, and only
    // once the cells within the steps taken could reach it: counting costs
    // more than a step.
    constexpr int count_every = 2;
    int lo = cy + 1, hi = cy + 1;
    for (int d = 1; d <= reach; ++d) {
        lo = std::max(lo - 1, top);
        hi = std::min(hi + 1, bottom);
        uint64_t grown = 0;
        for (int y = lo; y <= hi; ++y) {
            const uint64_t f = front[y];
            const uint64_t n = (f << 1 | f >> 1 | front[y - 1] | front[y + 1]) & open[y] & ~seen[y];
            next[y] = n;
            seen[y] |= n;
            grown |= n;
        }
        std::swap(front, next);
        if (!grown) break;
        if (d % count_every == 0 && 2 * d * (d + 1) + 1 >= cap) {
            int count = 0;
            for (int y = lo; y <= hi; ++y) count += bits_in(seen[y]);
            if (count >= cap) return cap;
        }
    }
    int count = 0;
    for (int y = lo; y <= hi; ++y) count += bits_in(seen[y]);
    return std::min(count, cap);
}

void start_field(Field& f)
{
    std::memcpy(f.open, open_row, sizeof f.open);
    std::memset(f.reached, 0, sizeof f.reached);
}

void close_cell(Field& f, int c)
{
    f.open[c / cells_w][c % cells_w / 64] &= ~(one << (c % cells_w % 64));
}

void open_cell_of(Field& f, int c)
{
    f.open[c / cells_w][c % cells_w / 64] |= one << (c % cells_w % 64);
}

bool reached(const Field& f, int c)
{
    return bit(f.reached[c / cells_w], c % cells_w);
}

Filled fill_from(Field& f, int c, int runs)
{
    int top = 0, count = 0;
    stack[top++] = Seed{static_cast<int16_t>(c / cells_w), static_cast<int16_t>(c % cells_w)};
    while (top > 0) {
        const Seed s = stack[--top];
        if (!bit(f.open[s.y], s.x) || bit(f.reached[s.y], s.x)) continue;
        if (runs-- == 0) return Filled{count, false};
        const int x1 = run_start(f.open[s.y], s.x), x2 = run_end(f.open[s.y], s.x);
        for (int w = x1 / 64; w <= x2 / 64; ++w) f.reached[s.y][w] |= span_in_word(w, x1, x2);
        count += x2 - x1 + 1;
        // The runs of the rows above and below that touch this one. The
        // rows on the screen's edge have no open cell, so the rows beyond
        // them are never looked at.
        for (const int y : {s.y - 1, s.y + 1})
            for (int w = x1 / 64; w <= x2 / 64; ++w) {
                uint64_t fresh = f.open[y][w] & ~f.reached[y][w] & span_in_word(w, x1, x2);
                while (fresh) {
                    const uint64_t low = fresh & -fresh;
                    stack[top++] = Seed{static_cast<int16_t>(y), static_cast<int16_t>(w * 64 + std::countr_zero(low))};
                    // Adding the lowest bit carries through its run and clears it.
                    fresh &= fresh + low;
                }
            }
    }
    return Filled{count, true};
}

}  // namespace computer
