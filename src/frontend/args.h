// The command line.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// What ends the reading of a command line: the text to print (status 255) and its cause.
struct Badline {
  const char* text;   // the help text or "Bad numeric argument"
  std::string cause;  // what is wrong, naming the argument (see Parsed::cause)
};

// The number at p in base 10 or 16 (see args.cpp); p is left at the character that ended
// it. A malformed number throws Badline (its cause is left to the caller, which knows the
// argument).
uint32_t getnum(const char*& p, uint16_t base);

}  // namespace kestrel
