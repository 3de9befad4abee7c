// The console: standard output, written through stdio by a single run and unbuffered by
// batch mode, whose blocks must leave whole and in order.
#pragma once

#include <string>

#include "frontend/library.h"
#include "status.h"

namespace cli {

// Prints text on standard output through stdio (a single run's own messages).
void say(const std::string& text);
// The same for a message that names a file: the name shown visibly on a terminal.
void say(const std::string& before, const std::string& name, const std::string& after);

// A single run's console: standard output through stdio; on a terminal the image's bytes
// and the names are shown visibly. The status line, when given, is erased before each
// piece.
kestrel::Console console(bool terminal, Statusline* status);

// Batch mode's console: standard output written with write(2); after a failed write (a
// closed pipe) nothing more is tried.
struct Rawconsole {
  bool broken = false;                // a write failed
  bool put(const std::string& text);  // false once a write has failed
};

}  // namespace cli
