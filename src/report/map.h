// The SVG map of a run's report (kestrel::svg) and the drawing helpers it is built from.
//
// The helpers are exposed for the tests: the map must come out byte for byte the same
// from every build, the native program and the browser build alike, so nothing in it may
// depend on the maths library or the locale. Coordinates are computed with +, -, * and /
// alone (exactly rounded in IEEE double on every target) and written with two decimals.
#pragma once

#include <string>

#include "frontend/library.h"

namespace kestrel {
namespace map {

// Sine and cosine of an angle given in turns (1.0 is the full circle). A Taylor
// polynomial after reduction to an eighth of a turn; within 1e-15 of the true values.
double turnsin(double turns);
double turncos(double turns);

// Appends v rounded half away from zero to two decimals, without trailing zeros
// ("12.5", "3", "-0.25"); a value that rounds to zero is written "0".
void putnum(std::string& out, double v);

// Appends the bytes read as Latin-1, in UTF-8 and escaped for XML text and attribute
// values. Control bytes (0x00 to 0x1F but TAB, 0x7F to 0x9F) become U+FFFD, which XML
// can hold and a viewer shows as a marked gap.
void puttext(std::string& out, const std::string& bytes);

// The colour class of entry `index` of `track`: the first that applies of "no-id",
// "no-data", "crc-error", "deleted", "not-allocated", "repeated", "fill", "good".
const char* statusname(const ReportTrack& track, size_t index);

}  // namespace map
}  // namespace kestrel
