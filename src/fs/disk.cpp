// Sector addressing and the in-memory disk.
#include "fs/disk.h"

namespace kestrel::fs {

// Translates logical sector numbers into places on the disk and serves sectors out of a flat image
// buffer. Disk::logical() goes through place() to the virtual sector(), and Memdisk::sector()
// reverses that arithmetic to find the byte offset. What mark() stored for a sector decides on
// each later read whether its bytes or a null pointer come back.
const char* damagetext(Damage why) {
  switch (why) {
    case Damage::none:
      return "";
    case Damage::crc_error:
      return "crc-error";
    case Damage::deleted_mark:
      return "deleted-mark";
    case Damage::missing:
      return "missing";
    case Damage::no_data:
      return "no-data";
    case Damage::no_track:
      return "no-track";
    case Damage::left_out:
      return "left-out";
  }
  return "";
}

Place Disk::place(uint64_t lba) const {
  Geometry g = geometry();
  // With 2 heads and sectors 1 to 9, lba 25 is on track 2, so cylinder 1, head 0, and 25 % 9 = 7
  // makes it sector 8.
  uint64_t track = lba / g.pertrack();
  return {static_cast<unsigned>(track / g.heads), static_cast<unsigned>(track % g.heads),
          g.first + static_cast<unsigned>(lba % g.pertrack())};
}

Sector Disk::logical(uint64_t lba) const {
  Place p = place(lba);
  return sector(p.cylinder, p.head, p.sector);
}

Memdisk::Memdisk(Geometry g, const uint8_t* bytes, size_t size)
    : g_(g), bytes_(bytes), size_(size), damage_(g.sectors(), Damage::none) {}

Sector Memdisk::sector(unsigned cylinder, unsigned head, unsigned number) const {
  uint64_t lba = (uint64_t{cylinder} * g_.heads + head) * g_.pertrack() + (number - g_.first);
  uint64_t at = lba * g_.sectorsize;
  // A sector the buffer holds only in part counts as absent too, whatever its mark.
  if (at + g_.sectorsize > size_) return {nullptr, Damage::no_track};
  Damage why = damage_[lba];
  bool kept = why == Damage::none || why == Damage::crc_error || why == Damage::deleted_mark;
  return {kept ? bytes_ + at : nullptr, why};
}

void Memdisk::mark(uint64_t lba, Damage why) {
  if (lba < damage_.size()) damage_[lba] = why;
}

}  // namespace kestrel::fs
