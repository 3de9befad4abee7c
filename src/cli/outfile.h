// Batch mode's files: an image read from an open descriptor, and an output written to a
// temporary file beside its final name that is renamed into place only when the run has
// ended.
//
// Format notes: the temporary file is ".<final name>.<pid>.<n>.tmp" in the final name's
// folder, created exclusively (an existing file of that name is never opened, n moves on
// instead). Renaming replaces whatever the final name was, a link included, and never
// writes through it; a final name that is the open image itself is refused before any
// file is created.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/library.h"

namespace cli {

// The image of one run, opened before the run starts.
struct Infile {
  int fd = -1;                 // the open image; -1 before open or after close
  std::vector<uint8_t> block;  // the block read() hands out
  struct stat id {};           // the open image's status, for the same-file test
  Infile() = default;
  Infile(const Infile&) = delete;
  Infile& operator=(const Infile&) = delete;
  ~Infile();

  bool open(const std::string& name);  // false: missing, unreadable or not a regular file
  kestrel::Source source();            // reads the open image
};

// The output of one run.
struct Outfile {
  std::string final;                       // the name the output gets when the run succeeds
  bool mkdirs = false;                     // create the final name's folders when missing
  const Infile* input = nullptr;           // the open image, never to be written over
  std::atomic<unsigned>* count = nullptr;  // the batch's counter of temporary names
  bool made = false;                       // the temporary file was created
  std::string temp;                        // its name while it exists under it
  int fd = -1;                             // the temporary file while it is written
  bool failed = false;                     // a write to it failed
  std::vector<uint8_t> buffer;             // bytes not yet written
  Outfile() = default;
  Outfile(const Outfile&) = delete;
  Outfile& operator=(const Outfile&) = delete;
  ~Outfile();  // removes a temporary file still there

  kestrel::Sink sink();
  bool created() const { return made; }
  bool keep();                           // renames the file to the final name
  bool keepas(const std::string& name);  // renames it to another name
  void discard();                        // removes it
};

}  // namespace cli
