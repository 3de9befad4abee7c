// Removing unwanted sectors from a track before it is written.
#include <cstring>

#include "track/track.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

namespace {
// Entry `to` takes the ID, flags and contents of entry `from`; its number stays.
inline void takeentry(Track& t, int to, int from) {
  t.idcylinder[to] = t.idcylinder[from];
  t.idhead[to] = t.idhead[from];
  t.size[to] = t.size[from];
  t.flags[to] = t.flags[from];
  t.offset[to] = t.offset[from];
  t.origin[to] = t.origin[from];
}
}  // namespace

// Tests per entry, the first that applies decides: flags (F=), number (M=), duplicate
// (/RF, /RL), else kept. Entries removed by F= or M= never enter the seen table, so a
// later entry of the same number counts as the first. Under keep-last the kept entry
// stays where the first of its number stood and takes the contents of the last.
// Only the tables move; the data area stays as it is.
void removesectors(Track& t, const Settings& s, Counters& n, Removed* why) {
  const bool dups = s.Rdup != Duplicates::all;   // /RF or /RL
  if (!s.Rflags && !dups && s.Maxsec >= 0xFF) {  // no option removes anything
    for (uint16_t i = 0; i < t.count; ++i) t.origin[i] = static_cast<uint8_t>(i);
    return;
  }
  uint8_t seen[256];  // 1 + position of the entry kept for a number, 0 while none
  if (dups) memset(seen, 0, sizeof seen);
  uint16_t j = 0;
  for (uint16_t i = 0; i < t.count; ++i) {
    t.origin[i] = static_cast<uint8_t>(i);
    if ((t.flags[i] & s.Rflags) || t.number[i] > s.Maxsec) {
      if (why) why[i] = t.flags[i] & s.Rflags ? Removed::flags : Removed::number;
      ++n.removed;
      continue;
    }
    if (dups && seen[t.number[i]]) {
      int k = seen[t.number[i]] - 1;
      if (s.Rdup == Duplicates::last) {
        if (why) why[t.origin[k]] = Removed::duplicate;
        takeentry(t, k, i);
      } else if (why) {
        why[i] = Removed::duplicate;
      }
      continue;
    }
    t.number[j] = t.number[i];
    takeentry(t, j, i);
    if (dups) seen[t.number[j]] = static_cast<uint8_t>(j + 1);
    ++j;
  }
  t.count = j;
}

}  // namespace kestrel
