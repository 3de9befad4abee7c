// What the file-system reader sees of a disk: its geometry and, for every sector, the
// bytes the image holds and why they may not be the disk's own.
//
// Sectors are addressed as on the disk (cylinder, head, sector number) and as the file
// system counts them, by a logical number from 0: cylinder by cylinder, head by head,
// sector numbers from the lowest to the highest. A raw sector image holds them in that
// order, so a byte buffer of such an image is a disk as it stands (Memdisk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::fs {

// Why a sector's bytes may not be what the disk held.
enum class Damage : uint8_t {
  none,          // intact
  crc_error,     // read with a CRC error: the bytes are as read, maybe wrong
  deleted_mark,  // recorded with a deleted address mark
  missing,       // no record of this number on its track: zero bytes
  no_data,       // the record has no data field: zero bytes
  no_track,      // no track at this position: zero bytes
  left_out,      // the record did not fit the disk's layout: zero bytes
};

// "crc-error", "deleted-mark", "missing", "no-data", "no-track", "left-out" ("" for none).
const char* damagetext(Damage why);

struct Geometry {
  unsigned cylinders = 0;   // cylinders 0 to cylinders - 1
  unsigned heads = 0;       // 1 or 2
  unsigned first = 0;       // lowest sector number of a track
  unsigned last = 0;        // highest sector number, first <= last
  unsigned sectorsize = 0;  // bytes of every sector
  unsigned pertrack() const { return last - first + 1; }
  uint64_t sectors() const { return uint64_t{cylinders} * heads * pertrack(); }
};

// One sector as the disk gives it.
struct Sector {
  const uint8_t* data = nullptr;  // geometry().sectorsize bytes; null: all zero
  Damage why = Damage::none;
};

// Where a logical sector stands on the disk.
struct Place {
  unsigned cylinder = 0, head = 0, sector = 0;
};

class Disk {
 public:
  virtual ~Disk() = default;
  virtual Geometry geometry() const = 0;
  // Sector `number` of (cylinder, head), all three within the geometry.
  virtual Sector sector(unsigned cylinder, unsigned head, unsigned number) const = 0;

  // The place of logical sector `lba` (below geometry().sectors()) and its sector.
  Place place(uint64_t lba) const;
  Sector logical(uint64_t lba) const;
};

// A raw sector image in memory, every sector intact unless marked.
class Memdisk : public Disk {
 public:
  // `bytes` holds whole sectors in logical order; sectors past its end read as
  // "no-track". The buffer is not copied: it must outlive the disk.
  Memdisk(Geometry g, const uint8_t* bytes, size_t size);
  Geometry geometry() const override { return g_; }
  Sector sector(unsigned cylinder, unsigned head, unsigned number) const override;
  // Marks logical sector lba damaged: crc_error and deleted_mark keep its bytes, the
  // other reasons make them zero.
  void mark(uint64_t lba, Damage why);

 private:
  Geometry g_;
  const uint8_t* bytes_;
  size_t size_;
  std::vector<Damage> damage_;  // per logical sector
};

}  // namespace kestrel::fs
