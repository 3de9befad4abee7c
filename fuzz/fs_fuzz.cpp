// Fuzz target: the file-system reader over any disk. Oracle: whatever the sectors hold and
// whichever are damaged, reading the file system, its listing and every file neither
// crashes, hangs nor trips a sanitizer; no cluster belongs to two entries, a folder comes
// before what it holds, and no file reads back more than its size or its chain holds.
//
// Input layout:
//   OFFSET SIZE MEANING
//   0      1    bits 0-2: the geometry (Geometries); bits 3-7: every (n + 1)th sector
//                is damaged (0: none), the reason turning with the sector number
//   1      rest the disk's sectors in order; those past the end read as "no-track"
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fs/fat.h"
#include "fs/folder.h"

namespace {

using kestrel::fs::Damage;
using kestrel::fs::Geometry;

const Geometry Geometries[8] = {
    {40, 1, 1, 8, 512},  {40, 2, 1, 9, 512},  {80, 2, 1, 9, 512},  {80, 2, 1, 18, 512},
    {80, 2, 1, 36, 512}, {77, 2, 1, 8, 1024}, {40, 1, 1, 16, 256}, {77, 1, 1, 26, 128},
};

[[noreturn]] void fault(const char* what) {
  fprintf(stderr, "fs_fuzz: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Geometry g = Geometries[data[0] & 7];
  unsigned every = data[0] >> 3;
  kestrel::fs::Memdisk disk(g, data + 1, size - 1);
  if (every != 0)
    for (uint64_t lba = 0; lba < g.sectors(); lba += every + 1)
      disk.mark(lba, static_cast<Damage>(1 + lba % 6));
  auto fs = kestrel::fs::readfs(disk);
  if (!fs) return 0;
  kestrel::fs::listing(*fs);
  std::vector<int> owned(fs->count + 2, -1);
  for (size_t i = 0; i < fs->entries.size(); i++) {
    const auto& e = fs->entries[i];
    int index = static_cast<int>(i);
    if (e.parent >= index) fault("an entry before its folder");
    if (e.parent >= 0 && !fs->entries[static_cast<size_t>(e.parent)].folder)
      fault("an entry in a file");
    for (uint32_t c : kestrel::fs::chainof(*fs, index)) {
      if (c < 2 || c >= fs->count + 2) fault("a chain outside the FAT");
      if (owned[c] >= 0) fault("a cluster in two chains");
      owned[c] = index;
      if (fs->ownerof(fs->clusterstart(c)).entry != index) fault("a cluster's owner unknown");
    }
    uint64_t room = uint64_t{e.clusters} * fs->clustersize * fs->sectorsize;
    size_t n = kestrel::fs::readfile(disk, *fs, index).size();
    if (n > e.size || n > room) fault("a file longer than its size or chain");
  }
  return 0;
}
