// A single run's input file and output file: the source and sink of a run over the file
// system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/fileio.h"
#include "frontend/library.h"

namespace cli {

constexpr size_t Ibufsize = 131072;  // bytes read from the input file at a time

// The files of one run.
struct Files {
  Files() {}               // the buffer is not cleared: it is read into before it is read
  int in = -1;             // the input file's descriptor, while open
  int out = -1;            // the output file's descriptor, while open
  bool outfailed = false;  // a write to the output failed
  int inerror = 0;         // errno of the input's open or read that failed, or 0
  int outerror = 0;        // errno of the output's create, write or close that failed, or 0
  Wholeness whole;         // how much of the output is whole records
  bool replace = false;    // written to a temporary in its folder, renamed over the name at a
                           // clean close and removed otherwise (a format written only after
                           // the whole image was read: a failure never leaves a cut file);
                           // a name that is a link, a device or a file of several names is
                           // still written in place
  std::string name;        // with replace: the output's name
  std::string temp;        // with replace: the temporary's name, while it exists
  alignas(4096) uint8_t buf[Ibufsize];  // the block last read from the input
};

// The input file: read in blocks; a read error counts as the end of the input.
kestrel::Source source(Files& f);
// The output file: created after the same-file check, written with write(2) as the run
// hands out its bytes (the run gathers them in large blocks); closing it tells whether
// every write went through.
kestrel::Sink sink(Files& f);

}  // namespace cli
