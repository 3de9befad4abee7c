// Expected console text and QVR bytes for the small images that the comment, sector and
// data-area tests build with the default image header (version 1.5, 3.5", rate index 0,
// MFM, so every track is written with mode 5).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace tx {

using namespace fx;

// The description line of the default image header.
inline const std::string Desc = "TD 1.5 3.5 LD MFM S-step, 2 sides";

// The QVR text header of an image without a comment.
inline Bytes qvrhead() { return text("QVR " + Desc + "\r\n\x1a"); }

// The closing summary line.
inline std::string summary(unsigned tracks, unsigned sectors) {
  return std::to_string(tracks) + " tracks, " + std::to_string(sectors) + " sectors converted.\n";
}

// n bytes counting up from start and wrapping at 256: no two neighbours are equal, so
// the QVR file carries every byte of a sector made of them.
inline Bytes seq(size_t n, unsigned start = 0) {
  Bytes b(n);
  for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>((start + k) & 0xFF);
  return b;
}

// n copies of the two bytes a b.
inline Bytes twins(size_t n, uint8_t a, uint8_t b) {
  Bytes out;
  for (size_t k = 0; k < n; ++k) out = out + Bytes{a, b};
  return out;
}

// The fixed part of a QVR track record and its sector numbering map.
inline Bytes trackrecord(uint8_t mode, uint8_t cyl, uint8_t head, uint8_t size, const Bytes& nums) {
  return Bytes{mode, cyl, head, static_cast<uint8_t>(nums.size()), size} + nums;
}

// The default image header followed by the given track bytes, as it stands in disk.td0.
inline Bytes image(const Bytes& body) { return header(ImageHeader{}) + body; }

// Converts disk.td0 with the given options.
inline Result convertdisk(const Bytes& td0, std::vector<std::string> opts = {}) {
  opts.insert(opts.begin(), "disk.td0");
  return runkestrel({{"disk.td0", td0}}, opts);
}

}  // namespace tx
