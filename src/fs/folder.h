// The folders of a file system and the chains of its entries.
#pragma once

#include <vector>

#include "fs/fat.h"

namespace kestrel::fs {

// Reads the root folder and every folder under it into fs.entries, in path order, walks
// every entry's chain (fs.owner) and finds its damaged sectors. fs.next is read.
void readfolders(const Disk& disk, Filesystem& fs);

// The clusters of the entry's chain that belong to it, in chain order.
std::vector<uint32_t> chainof(const Filesystem& fs, int entry);

}  // namespace kestrel::fs
