// An image's console text in batch mode, held until its block is printed: every name
// quoted when it holds control characters or bytes that are no UTF-8 (so one name is one
// word of one line), the image's bytes shown visibly on a terminal, and each warning or
// fatal message starting a line of its own.
#pragma once

#include <string>

#include "frontend/library.h"
#include "spool.h"

namespace cli {

struct Capture {
  bool terminal = false;  // standard output is a terminal
  Spool text;             // the text as the block shows it
  std::string message;    // the last message as it stands, without the line ends put before
                          // it (of a failed run: its fatal message, for the failure list)

  // The run's console over this capture.
  kestrel::Console console();
  // Adds a piece as the run's console would.
  void add(kestrel::Text kind, const char* data, size_t size);
  // Adds a message of the batch's own: before, a name, after.
  void say(const std::string& before, const std::string& name, const std::string& after);

 private:
  bool inmessage = false;  // the last piece belongs to a message that has not ended its line
};

}  // namespace cli
