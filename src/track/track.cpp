// The track's data area and the checks of its records that no format owns.
#include "track/track.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

// A track's data area starts on a 64-byte boundary.
bool placedata(Track& t, bool behind) {
  size_t next = (static_cast<size_t>(t.data - t.area) + t.leads + t.stored + 63) & ~size_t{63};
  bool kept = behind && next <= Areasize - Dataspan;
  t.data = t.area + (kept ? next : 0);
  t.stored = 0;
  t.leads = 0;
  t.count = 0;
  return kept;
}

// Per entry in order: no ID, no data, CRC error, then a number that comes again later in
// the track; each kind is printed once per track (warn), so the order of the lines is that
// of the first entry of each kind. A number comes again after entry k exactly when its
// last position is beyond k: one pass records the last positions, and every entry of the
// table read was written by it.
void warnrecords(Diag& d, const Track& t) {
  uint8_t last[256];  // last position of each number in the track
  uint8_t flags = 0;  // status flags of all entries together
  bool dup = false;   // some number comes twice
  for (unsigned k = 0; k < t.count; ++k) {
    last[t.number[k]] = static_cast<uint8_t>(k);
    flags |= t.flags[k];
  }
  for (unsigned k = 0; k < t.count; ++k) dup |= last[t.number[k]] != k;
  if (!dup && !(flags & (Fnoid | Fnodata | Fcrc))) return;
  for (unsigned k = 0; k < t.count; ++k) {
    if (t.flags[k] & Fnoid) warn(d, Wnoid, t.cylinder, t.head);
    if (t.flags[k] & Fnodata) warn(d, Wnodata, t.cylinder, t.head);
    if (t.flags[k] & Fcrc) warn(d, Wcrc, t.cylinder, t.head);
    if (last[t.number[k]] > k) warn(d, Wdup, t.cylinder, t.head);
  }
}

}  // namespace kestrel
