// TD0 track and sector records: read into the track model (track/track.h).
#pragma once

#include <cstdint>

#include "diag/diag.h"
#include "td0/input.h"
#include "track/track.h"

namespace kestrel {

// Track header (Thead):
//   OFFSET SIZE FIELD  MEANING
//   0      1    #sec   sector records that follow, 0 to 254; 255 ends the image
//   1      1    cyl    cylinder of the track
//   2      1    side   bit 0 head, bit 7 FM; bits 1 to 6 must be 0
//   3      1    crc    low 8 bits of the CRC-16 of bytes 0 to 2
// Sector header (Shead):
//   OFFSET SIZE FIELD  MEANING
//   0      1    cyl    cylinder of the sector's ID
//   1      1    side   head of the sector's ID (0 or 1 expected)
//   2      1    num    sector number
//   3      1    size   size code: the sector holds 128 << size bytes, 0 to 6
//   4      1    flag   status flags (track/track.h: Fcrc ... Fnoid)
//   5      1    crc    shown by the trace, never tested
// Data header (Dhead), present unless flag has 0x10 or 0x20:
//   OFFSET SIZE FIELD  MEANING
//   0      2    offset bytes that follow this field: the method byte and the encoded data
//   2      1    method 0 raw, 1 repeated pairs, 2 run-length fragments
constexpr int Tcount = 0, Tcyl = 1, Tside = 2, Tcrc = 3;            // track header offsets
constexpr int Scyl = 0, Sside = 1, Snum = 2, Ssize = 3, Sflag = 4;  // sector header offsets
constexpr int Doff = 0, Dmethod = 2;                                // data header offsets

// The last records read, as they stand in the image.
struct Records {
  uint8_t Thead[4];  // the last track header
  uint8_t Shead[6];  // the last sector header
  uint8_t Dhead[3];  // the last data header
};

// Reads the next track header into Thead; false when the input ends inside it.
bool readtrackheader(Input& in, Records& r);
// The track header's CRC (unless nocrc) and side tests; a failure ends the run.
void testtrackheader(Diag& d, const Records& r, bool nocrc);
// Starts the track model on the track header: its cylinder, head and FM bit.
void begintrack(const Records& r, Track& t);
// Reads one sector record into the next entry of the track.
void process_sector(Input& in, Records& r, Track& t, Diag& d, Counters& n);

}  // namespace kestrel
