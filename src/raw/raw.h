// The raw sector image writer: every sector's bytes in order, nothing else.
//
// The tracks are gathered into the layout while the image is read; only when the last one
// is in does the writer decide the geometry, tell the console what it filled and left out,
// and write the file, one position after another (cylinder, then head, then sector number).
//
// Console, after the last track (W= hides none of it):
//   CCH: raw image: sectors 4 5 filled (missing), sector 10 left out (number)
//       one line for each position that filled or left out anything; the groups in the
//       order missing, no data (filled), then size, number, repeat, position (left out)
//   CCH: raw image: no track, 9 sectors filled
//       one line for each position no track stands at
//   raw image: 80 cylinders, 2 heads, sectors 1 to 9 of 512 bytes, 737280 bytes
//       the geometry, unless /Q
#pragma once

#include <cstdint>

#include "diag/diag.h"
#include "kestrel/kestrel.h"
#include "raw/layout.h"

namespace kestrel {

constexpr uint64_t Rawlimit = uint64_t{64} << 20;  // bytes of the largest raw image written

// After the last track: decides the layout and prints its lines. A layout without any
// record, or one of more than Rawlimit bytes, ends the run ("can't write a raw image: ...").
void decideraw(Layout& l, Diag& d, bool verbose);

// Writes the decided layout to an output that has been created: through gather() when the
// sink has it, else write().
void writeraw(const Layout& l, const Sink& sink);

// The report's raw object.
void reportraw(const Layout& l, ReportRaw& r);

}  // namespace kestrel
