/* SPDX-License-Identifier: GPL-2.0-or-later */
/* What glibc's float trigonometry takes from glibc's own headers, for a
   build of those files alone (web/deps/build.sh, libm). */
#define attribute_hidden
#define __glibc_likely(c) __builtin_expect(!!(c), 1)
#define __glibc_unlikely(c) __builtin_expect(!!(c), 0)
