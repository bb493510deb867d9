// SPDX-License-Identifier: GPL-2.0-or-later
// The size and hash of every data file, which machines compare before they
// play one session: data that differs would make their games go apart.
#pragma once

#include <string>
#include <vector>

#include "platform/net/net_message.h"

namespace net {

// The data files named, those that are there, in name order: the files the
// game reads, but the sound card's settings, which may differ from machine
// to machine (what counts of them is how the sound started).
std::vector<FileDigest> data_digests(const std::vector<std::string>& names);

}  // namespace net
