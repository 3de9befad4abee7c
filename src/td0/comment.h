// The comment block of an image.
#pragma once

#include <cstdint>

#include "diag/diag.h"
#include "td0/input.h"

namespace kestrel {

// Where the comment goes besides the console, piece by piece as it is read.
struct Commentout {
  virtual void date(const char* text) = 0;  // the date, " d/mm/yyyy h:mm:ss"
  virtual void linebreak() = 0;             // a line break between two lines of text
  virtual void character(uint8_t c) = 0;    // one byte of text
 protected:
  ~Commentout() = default;
};

// Reads the comment block, shows it and hands it to out; a CRC that does not match
// (unless nocrc) ends the run after the text is out.
void show_comment(Input& in, Diag& d, Commentout& out, bool nocrc);

}  // namespace kestrel
