// Track assembly: the entries of one track into one QVR track record.
#include "qvr/qvr.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

// QVR track record, every field one byte:
//   OFFSET SIZE MEANING
//   0      1    mode: 0-2 FM at rate index 2, 1, 0; 3-5 MFM at rate index 2, 1, 0
//   1      1    cylinder of the track header
//   2      1    head: bit 0 head, 0x80 a cylinder map follows, 0x40 a head map follows
//   3      1    n, sectors in the record, 1 to 254
//   4      1    size code shared by the sectors
//   5      n    sector numbers
//   5+n    n    cylinder map, only with head bit 0x80
//   next   n    head map, only with head bit 0x40
//   next        one sector data record per sector (write_data)

// Rate index 1 takes the mode of rate 2 unless /L; a track is FM when its own header says
// so or, unless /F, when the image header does.
uint16_t trackmode(unsigned rate, bool trackfm, bool imagefm, const Settings& s) {
  uint16_t mode = static_cast<uint16_t>(5 - rate);
  if (mode == 4 && s.Lowden) mode = 3;
  if (trackfm || (imagefm && s.FM)) mode = static_cast<uint16_t>(mode - 3);
  return mode;
}

// Size and maps see every record of the track, also those that removal drops later.
// One pass over the entries; mixed sizes end the run before a map bit is set.
void checkentries(Diag& d, Track& t) {
  t.Size = t.Smap[0];
  unsigned size = 0, cyl = 0, head = 0;  // differences from the first size, cylinder, head
  for (unsigned k = 0; k < t.Stop; ++k) {
    size |= t.Smap[k] ^ t.Size;
    cyl |= t.Cmap[k] ^ t.Cylinder;
    head |= t.Hmap[k] ^ (t.Head & 0x0Fu);
  }
  if (size) error(d, "Cannot do mixed sector size within track");
  if (cyl) t.Head |= 0x80;
  if (head) t.Head |= 0x40;
}

// Per entry in order: no ID, no data, CRC error, then a number that comes again later in
// the track; each kind is printed once per track (warn), so the order of the lines is that
// of the first entry of each kind. A number comes again after entry k exactly when its
// last position is beyond k: one pass records the last positions, and every entry of the
// table read was written by it.
void warnentries(Diag& d, const Track& t) {
  uint8_t last[256];  // last position of each number in the track
  uint8_t flags = 0;  // status flags of all entries together
  bool dup = false;   // some number comes twice
  for (unsigned k = 0; k < t.Stop; ++k) {
    last[t.Nmap[k]] = static_cast<uint8_t>(k);
    flags |= t.Fmap[k];
  }
  for (unsigned k = 0; k < t.Stop; ++k) dup |= last[t.Nmap[k]] != k;
  if (!dup && !(flags & (Fnoid | Fnodata | Fcrc))) return;
  for (unsigned k = 0; k < t.Stop; ++k) {
    if (t.Fmap[k] & Fnoid) warn(d, Wnoid, t.Cylinder, t.Head);
    if (t.Fmap[k] & Fnodata) warn(d, Wnodata, t.Cylinder, t.Head);
    if (t.Fmap[k] & Fcrc) warn(d, Wcrc, t.Cylinder, t.Head);
    if (last[t.Nmap[k]] > k) warn(d, Wdup, t.Cylinder, t.Head);
  }
}

void writerecord(Output& o, const Track& t, uint8_t* types) {
  uint8_t fixed[5] = {static_cast<uint8_t>(t.Mode), static_cast<uint8_t>(t.Cylinder),
                      static_cast<uint8_t>(t.Head), static_cast<uint8_t>(t.Stop),
                      static_cast<uint8_t>(t.Size)};
  put(o, fixed, sizeof fixed);
  put(o, t.Nmap, t.Stop);
  if (t.Head & 0x80) put(o, t.Cmap, t.Stop);
  if (t.Head & 0x40) put(o, t.Hmap, t.Stop);
  for (uint16_t k = 0; k < t.Stop; ++k) types[k] = write_data(o, t, k);
}

}  // namespace kestrel
