// The raw layout as a disk.
#include "fs/rawdisk.h"

#include "track/track.h"

namespace kestrel::fs {

// Answers sector requests from a layout and turns each fill state and record flag into one damage
// reason. The constructor fixes the geometry and the set of resized sectors that later lookups
// use.
constexpr unsigned Cylinders = 256;  // the most a track header can name

Rawdisk::Rawdisk(const Layout& layout, bool cut) : layout_(layout) {
  const kestrel::Geometry& l = layout.geometry();
  g_ = {cut ? Cylinders : l.cylinders, l.heads, l.first, l.last, l.sectorbytes()};
  // Stays at the layout's own count even when cut raises g_ to 256, so sector can tell the added
  // cylinders apart.
  read_ = l.cylinders;
  for (const LeftoutRecord& r : layout.leftout())
    if (r.why == Leftout::size) resized_.insert({r.cylinder, r.head, r.sector});
}

Sector Rawdisk::sector(unsigned cylinder, unsigned head, unsigned number) const {
  if (cylinder >= read_) return {nullptr, Damage::no_track};
  LayoutSector s = layout_.sector(cylinder, head, number);
  Damage why = Damage::none;
  switch (s.fill) {
    case Fill::record:
      // A CRC error outranks a deleted mark when a record has both.
      why = (s.flags & Fcrc)       ? Damage::crc_error
            : (s.flags & Fdeleted) ? Damage::deleted_mark
                                   : Damage::none;
      break;
    case Fill::missing:
      why = resized_.count({cylinder, head, number}) ? Damage::left_out : Damage::missing;
      break;
    case Fill::nodata:
      why = Damage::no_data;
      break;
    case Fill::notrack:
      why = Damage::no_track;
      break;
  }
  // The data goes out along with the reason, so a damaged sector can still carry bytes.
  return {s.data, why};
}

}  // namespace kestrel::fs
