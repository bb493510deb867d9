/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The functions are built under the names given on the command line alone. */
#define libm_alias_float(from, to)
