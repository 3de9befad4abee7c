// Removing unwanted sectors from the track buffer before the track record is written.
#include <cstring>

#include "kestrel.h"

// Tests per entry, the first that applies decides: flags (F=), number (M=), duplicate
// (/RF, /RL), else kept. Entries removed by F= or M= never enter the seen table, so a
// later entry of the same number counts as the first. Under keep-last the kept entry
// stays where the first of its number stood and takes the contents of the last.
// Only the tables move; the data area and Dtop stay as they are.
void remove_sectors() {
  uint8_t seen[256];  // 1 + position of the entry kept for a number, 0 while none
  if (Rdup) memset(seen, 0, sizeof seen);
  uint16_t j = 0;
  for (uint16_t i = 0; i < Stop; ++i) {
    if ((Fmap[i] & Rflags) || Nmap[i] > Maxsec) {
      ++Sremove;
      continue;
    }
    if (Rdup && seen[Nmap[i]]) {
      if (Rdup & 0xF0) {
        int k = seen[Nmap[i]] - 1;
        Cmap[k] = Cmap[i];
        Hmap[k] = Hmap[i];
        Smap[k] = Smap[i];
        Fmap[k] = Fmap[i];
        Stype[k] = Stype[i];
        Doffset[k] = Doffset[i];
      }
      continue;
    }
    Nmap[j] = Nmap[i];
    Cmap[j] = Cmap[i];
    Hmap[j] = Hmap[i];
    Smap[j] = Smap[i];
    Fmap[j] = Fmap[i];
    Stype[j] = Stype[i];
    Doffset[j] = Doffset[i];
    if (Rdup) seen[Nmap[j]] = static_cast<uint8_t>(j + 1);
    ++j;
  }
  Stop = j;
}
