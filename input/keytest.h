// SPDX-License-Identifier: GPL-2.0-or-later
// kivo --keytest: the key bytes shown as they come.
#pragma once

// Shows every byte that reaches the keyboard handler, with the key code, press
// or release and the key's name, until the window is closed.
int run_keytest();
