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

}  // namespace kestrel
