// The disk of a raw image's layout, as the file-system reader sees it.
#pragma once

#include <set>
#include <tuple>

#include "fs/disk.h"
#include "raw/layout.h"

namespace kestrel::fs {

// Reads the sectors of a decided layout. A sector is damaged as its record was read (CRC
// error, deleted mark) or filled ("missing", "no-data", "no-track"); a missing sector
// whose record the layout left out for its size is "left-out". A disk that may have been
// cut short (`cut`: an image that ends early, a failed run) goes on past the layout's
// last cylinder, every sector there "no-track".
class Rawdisk : public Disk {
 public:
  explicit Rawdisk(const Layout& layout, bool cut = false);
  Geometry geometry() const override { return g_; }
  Sector sector(unsigned cylinder, unsigned head, unsigned number) const override;

 private:
  const Layout& layout_;
  Geometry g_;
  unsigned read_;                                               // cylinders the layout holds
  std::set<std::tuple<unsigned, unsigned, unsigned>> resized_;  // left out for their size
};

}  // namespace kestrel::fs
