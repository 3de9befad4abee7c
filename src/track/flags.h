// The status flags of a sector record: the one set of them, for the reader, the track
// model, the writers and the map.
#pragma once

#include <cstdint>

namespace kestrel {

// Sector status flags of a record, as TD0 defines them.
constexpr uint8_t Fcrc = 0x02;      // CRC error in the data
constexpr uint8_t Fdeleted = 0x04;  // deleted address mark
constexpr uint8_t Fdos = 0x10;      // not allocated: contents are 0xE5, no data block
constexpr uint8_t Fnodata = 0x20;   // no data field: nothing stored (wins over Fdos)
constexpr uint8_t Fnoid = 0x40;     // no ID field

// The kind of a record's data as one number: 0 without a data field; else 1, plus 2 for a
// deleted address mark, plus 4 for a CRC error.
inline uint8_t datakind(uint8_t flags) {
  if (flags & Fnodata) return 0;
  return static_cast<uint8_t>(1 + (flags & Fdeleted ? 2 : 0) + (flags & Fcrc ? 4 : 0));
}

}  // namespace kestrel
