/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A quiet NaN has the high bit of its mantissa set, as on x86 and wasm. */
#define HIGH_ORDER_BIT_IS_SET_FOR_SNAN 0
