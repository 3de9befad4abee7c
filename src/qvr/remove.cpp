// Removing unwanted sectors from the track buffer before the track record is written.
#include <cstring>

#include "qvr/qvr.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

namespace {
// Entry `to` takes the ID, flags, type and data of entry `from`; its number stays.
inline void takeentry(Track& t, int to, int from) {
  t.Cmap[to] = t.Cmap[from];
  t.Hmap[to] = t.Hmap[from];
  t.Smap[to] = t.Smap[from];
  t.Fmap[to] = t.Fmap[from];
  t.Stype[to] = t.Stype[from];
  t.Doffset[to] = t.Doffset[from];
  t.Record[to] = t.Record[from];
}
}  // namespace

// Tests per entry, the first that applies decides: flags (F=), number (M=), duplicate
// (/RF, /RL), else kept. Entries removed by F= or M= never enter the seen table, so a
// later entry of the same number counts as the first. Under keep-last the kept entry
// stays where the first of its number stood and takes the contents of the last.
// Only the tables move; the data area and Dtop stay as they are.
void remove_sectors(Track& t, const Settings& s, Counters& n, Removed* why) {
  if (!s.Rflags && !s.Rdup && s.Maxsec >= 0xFF) {  // no option removes anything
    for (uint16_t i = 0; i < t.Stop; ++i) t.Record[i] = static_cast<uint8_t>(i);
    return;
  }
  uint8_t seen[256];  // 1 + position of the entry kept for a number, 0 while none
  if (s.Rdup) memset(seen, 0, sizeof seen);
  uint16_t j = 0;
  for (uint16_t i = 0; i < t.Stop; ++i) {
    t.Record[i] = static_cast<uint8_t>(i);
    if ((t.Fmap[i] & s.Rflags) || t.Nmap[i] > s.Maxsec) {
      if (why) why[i] = t.Fmap[i] & s.Rflags ? Removed::flags : Removed::number;
      ++n.Sremove;
      continue;
    }
    if (s.Rdup && seen[t.Nmap[i]]) {
      int k = seen[t.Nmap[i]] - 1;
      if (s.Rdup & 0xF0) {
        if (why) why[t.Record[k]] = Removed::duplicate;
        takeentry(t, k, i);
      } else if (why) {
        why[i] = Removed::duplicate;
      }
      continue;
    }
    t.Nmap[j] = t.Nmap[i];
    takeentry(t, j, i);
    if (s.Rdup) seen[t.Nmap[j]] = static_cast<uint8_t>(j + 1);
    ++j;
  }
  t.Stop = j;
}

}  // namespace kestrel
