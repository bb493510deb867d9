// SPDX-License-Identifier: GPL-2.0-or-later
// The worm's head: a plus sign drawn pixel by pixel, with the screen as the
// collision map. Free pixels are 7, gap pixels 1; everything else stops a
// worm, except inside its own four last head shapes.
#include "kivo.h"
#include "platform/dos/svgacc.h"
#include "shared/rules.h"

coord_type cross_point(int ring_number, int point_number, int mid_x, int mid_y)
{
    switch (point_number) {
    case 1: return {mid_x, mid_y - ring_number};
    case 2: return {mid_x + ring_number, mid_y};
    case 3: return {mid_x, mid_y + ring_number};
    case 4: return {mid_x - ring_number, mid_y};
    default: return {mid_x, mid_y};
    }
}

// The centre, then the points of the rings out to the head's arms: the
// pixels of head_shape.
int in_cross(int x, int y, int crossx, int crossy)
{
    if (x == crossx && y == crossy) return 1;
    for (int ring = 1; ring <= head_width; ++ring)
        for (int point = 1; point <= 4; ++point) {
            const coord_type c = cross_point(ring, point, crossx, crossy);
            if (c.x == x && c.y == y) return 1;
        }
    return 0;
}

namespace {

// How many of the shape's pixels a head of arms `width` long has: the centre
// alone up to width 1, else the whole shape (the game's heads are head_width).
int pixels_of(int width)
{
    return width <= 1 ? 1 : head_size;
}

bool in_own_shapes(int x, int y, const playertype* p)
{
    return in_cross(x, y, p->lastx, p->lasty) || in_cross(x, y, p->lastx_2, p->lasty_2) ||
           in_cross(x, y, p->lastx_3, p->lasty_3) || in_cross(x, y, p->lastx_4, p->lasty_4);
}

}  // namespace

int check_n_draw(int x, int y, int x_offset, int y_offset, playertype* p)
{
    const int tx = x + x_offset, ty = y + y_offset;
    if (!in_own_shapes(tx, ty, p)) {
        const int c = getpoint(tx, ty);
        if (c == gap_colour) p->passing_hole = 1;
        else if (c != empty_colour) return 0;
    }
    drwpoint(MODE_SET, p->color, tx, ty);
    return 1;
}

int draw_diamond(int x, int y, int width, playertype* p)
{
    if (width == 0) return 0;
    p->last_passing_hole = p->passing_hole;
    p->passing_hole = 0;
    for (int i = 0; i < pixels_of(width); ++i)
        if (!check_n_draw(x, y, head_shape[i].x, head_shape[i].y, p)) return 0;
    return 1;
}

void blank_diamond(int x, int y, int width)
{
    if (width == 0) return;
    for (int i = 0; i < pixels_of(width); ++i) drwpoint(MODE_SET, gap_colour, x + head_shape[i].x, y + head_shape[i].y);
}
