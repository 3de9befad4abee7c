// The command line and the composition of file names.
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

// name with ext appended when it has no extension; with strip, name is cut before its
// extension (when it has one).
void filename(std::string& name, const char* ext, bool strip, std::string& out);

}  // namespace kestrel
