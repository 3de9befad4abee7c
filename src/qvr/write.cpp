// Sector data records of the QVR file.
#include <cstring>

#include "kestrel.h"

// Sector data record: a type byte, then nothing (type 0), one fill byte (even types: all
// bytes equal) or all the sector's bytes (odd types).
//   TYPE  SECTOR
//   0     no data field
//   1, 2  normal data
//   3, 4  deleted address mark
//   5, 6  CRC error
//   7, 8  deleted address mark and CRC error

uint8_t issame(const uint8_t* data, uint8_t value, uint16_t count) {
  if (count == 0) return 255;
  if (data[0] != value) return 0;
  return memcmp(data, data + 1, count - 1u) == 0 ? 255 : 0;
}

void write_data(uint16_t sector) {
  uint8_t t = Stype[sector];
  if (t == 0) {
    fputc(0, fpo);
    return;
  }
  uint32_t size = 128u << Smap[sector];
  const uint8_t* data = Dseg + Doffset[sector];
  if (issame(data + 1, data[0], static_cast<uint16_t>(size - 1))) {
    uint8_t rec[2] = {static_cast<uint8_t>(t + 1), data[0]};
    fwrite(rec, 1, 2, fpo);
  } else {
    fputc(t, fpo);
    fwrite(data, 1, size, fpo);
  }
}
