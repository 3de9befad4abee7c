// The image header, its tests, and the one-line description of the image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag/diag.h"
#include "td0/input.h"

namespace kestrel {

// Image header:
//   OFFSET SIZE FIELD  MEANING
//   0      2    sig    "TD" plain, "td" advanced compression
//   2      1    seq    sequence number (shown only)
//   3      1    cseq   check sequence (shown only)
//   4      1    ver    version: major in the high nibble, minor in the low nibble
//   5      1    Den    bits 0-6 data rate index (0, 1, 2), bit 7 FM
//   6      1    Dtyp   drive type, index into dt_text
//   7      1    Tden   bits 0-6 stepping, index into dr_step; bit 7 a comment follows
//   8      1    DOS    non-zero: ", DOS" in the description
//   9      1    Side   number of sides
//   10     2    Crc    CRC-16 of bytes 0 to 9, low byte first
constexpr int Hsize = 12;  // bytes of the image header
constexpr int Hseq = 2;    // offset of seq
constexpr int Hcseq = 3;   // offset of cseq
constexpr int Hver = 4;    // offset of ver
constexpr int Hden = 5;    // offset of Den
constexpr int Hdtyp = 6;   // offset of Dtyp
constexpr int Htden = 7;   // offset of Tden
constexpr int Hdos = 8;    // offset of DOS
constexpr int Hside = 9;   // offset of Side
constexpr int Hcrc = 10;   // offset of Crc

constexpr size_t Desclen = 128;  // bytes of the description line's buffer (76 at most used)

// Reads the image header; bytes past the end of the input are 0.
void readheader(Input& in, uint8_t* header);
// The CRC (unless nocrc) and signature tests; a failure ends the run with "Header CRC
// failure", "No TD signature" or both. True for the compressed signature "td".
bool testheader(Diag& d, const uint8_t* header, bool nocrc);
// The description line into line (Desclen bytes).
void describe(const uint8_t* header, bool advcomp, char* line);

}  // namespace kestrel
