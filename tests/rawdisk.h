// Test-support wrapping of a raw sector image (every sector's bytes in order, as file
// system tools write one) into a TD0 image, with the variations a real imaging program
// shows: sectors recorded in interleaved order, tracks out of order, a comment, data rates,
// the three encodings, advanced compression.
#pragma once

#include <cstdint>
#include <string>

#include "fixture.h"

namespace fx {

struct Rawdisk {
  unsigned cylinders = 80, heads = 2, sectors = 18;  // geometry of the raw image
  unsigned first = 1;                                // number of each track's first sector
  uint8_t size = 2;                                  // size code: 128 << size bytes
  unsigned interleave = 1;  // sector order on the track: 1 in order, 2 every second...
  bool shuffle = false;     // tracks recorded in a fixed scrambled order
  uint8_t rate = 0;         // the image header's data rate index
  bool compressed = false;  // advanced compression
  std::string comment;      // none when empty
};

// The sector numbers of one track in recorded order: numbers first to first + n - 1 laid
// out with the interleave (an interleave sharing a factor with n moves on to the next
// free place, as formatters do).
std::vector<unsigned> interleaved(unsigned n, unsigned first, unsigned interleave);

// The TD0 image of raw, which must hold cylinders * heads * sectors sectors.
Bytes wraptd0(const Bytes& raw, const Rawdisk& d);

}  // namespace fx
