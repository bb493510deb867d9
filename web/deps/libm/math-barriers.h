/* SPDX-License-Identifier: GPL-2.0-or-later */
/* glibc's barriers: a value the compiler must compute (for its floating-point
   exceptions) and one it may not move. */
#define math_force_eval(x) do { volatile __typeof (x) __x = (x); (void) __x; } while (0)
#define math_opt_barrier(x) ({ volatile __typeof (x) __x = (x); __x; })
