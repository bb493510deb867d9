// SPDX-License-Identifier: GPL-2.0-or-later
// The two seven-segment digits of each player's score, built from the
// pieces cut from the playfield picture.
#pragma once

extern int digit[10][7];

void setup_seg();
int on(int number, int segment);
void draw_number(int score, int player_no);
void draw_blank(int x_offset, int y_offset);
