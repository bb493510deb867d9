/* SPDX-License-Identifier: GPL-2.0-or-later */
/* sin() rounded once from quad precision, as glibc's sin() gives it for
   all but a vanishing few arguments (glibc's is built to be correctly
   rounded; musl's, which emscripten links, is not quite). */
#include <math.h>

double __wrap_sin(double x)
{
    return (double)sinl((long double)x);
}
