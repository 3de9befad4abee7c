// Runs the built kestrel binary in a fresh temporary directory and returns what it left.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fixture.h"

namespace fx {

struct Result {
  std::string out;                     // every byte kestrel wrote to standard output
  int status = -1;                     // exit status as the shell sees it (255 for -1)
  std::map<std::string, Bytes> files;  // regular files in the directory afterwards, by name
  std::string err;                     // every byte kestrel wrote to standard error
};

// Which of the run's standard output and standard error are a terminal (a pseudo-terminal
// in raw mode, so its bytes arrive as written); the others are pipes. With both, the two
// share one terminal and everything arrives in out.
enum class Tty { none, out, err, both };

// Runs kestrel in the existing directory dir with args; fills out, err and status.
void runin(const std::string& dir, const std::vector<std::string>& args, Tty tty, Result& r);

// Writes `files` into a new empty directory, runs kestrel there with `args` (names
// relative to that directory), and collects the result. The directory is removed after.
Result runkestrel(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args);

// The same, with a setup callback that may create links or directories in the directory
// (given as an absolute path) before kestrel runs.
Result runkestrel(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args,
                  void (*setup)(const std::string& dir));

// The same, with the given terminals.
Result runkestrel(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args,
                  Tty tty);

// What a terminal got, taken apart: the status line's drawings ("\r" TEXT "\033[K") and
// erasures ("\r\033[K") out of the rest.
struct Statusparts {
  std::string rest;                // every other byte, in order
  std::vector<std::string> drawn;  // the TEXT of each drawing, in order
  bool overdrawn = false;          // another byte came while a line was drawn (not erased)
  bool leftdrawn = false;          // the last drawing was never erased
  bool overline = false;           // a drawing came while the console's last line was open
};
Statusparts statusparts(const std::string& terminal);

// The path of the kestrel binary under test.
const char* kestrelpath();

}  // namespace fx
