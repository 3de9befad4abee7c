// The command line.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/library.h"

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

// What the classic argument loop hands on: every argument that begins with "--" (but a
// lone "--"), and the names and the O= text where they stand. A callback ends the loop by
// throwing (refuse() for the help text).
struct Arguments {
  virtual ~Arguments() = default;
  virtual void longoption(const char* arg) = 0;  // "--..." before any lone "--"
  virtual void name(const char*) {}              // a name
  virtual void output(const char*) {}            // the text after O=
};

// The classic command line argv[1..argc) into s, the first bad argument deciding: the help
// text or "Bad numeric argument" thrown as Badline. One name, into s.Iname; with many,
// every name goes to a.name() alone and O= is refused. No name at all is refused.
void parseclassic(int argc, const char* const* argv, Settings& s, bool many, Arguments& a);

// Throws the help text as Badline.
[[noreturn]] void refuse();

// The help text, its banner line first.
const char* helptext();

}  // namespace kestrel
