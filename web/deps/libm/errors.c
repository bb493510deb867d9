/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The error path of glibc's sinf, cosf and sincosf: an infinite argument
   gives NaN and sets errno, as glibc's math_errf.c does. */
#include <errno.h>
#include <stdint.h>

float __math_invalidf(float x)
{
    float y = (x - x) / (x - x);
    if (y != y && x == x) errno = EDOM;
    return y;
}
