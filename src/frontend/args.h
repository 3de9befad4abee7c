// The command line.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// What ends the reading of a command line: the text to print (status 255).
struct Badline {
  const char* text;  // the help text or "Bad numeric argument"
};

// The number at p in base 10 or 16 (see args.cpp); p is left at the character that ended
// it. A malformed number throws Badline.
uint32_t getnum(const char*& p, uint16_t base);

}  // namespace kestrel
