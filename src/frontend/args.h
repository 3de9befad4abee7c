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

// True when arg is one of batch mode's exact spellings of a classic option: /Q, /F, /L,
// /RF, /RL (either case), /D with one or two hexadecimal digits and at most two
// ",decimal", or F=, M=, W= followed by letters or digits. In batch mode every other
// argument (but O=, which is refused there) is a PATH.
bool batchspelling(const char* arg);

// The help text of a bad command line.
const char* helptext();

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
// every name goes to a.name() alone, only the exact spellings are options (see
// batchspelling) and O= is refused. No name at all is refused.
void parseclassic(int argc, const char* const* argv, Settings& s, bool many, Arguments& a);

// Throws the help text as Badline.
[[noreturn]] void refuse();

}  // namespace kestrel
