// Batch mode's files: an image read from an open descriptor, and an output written to a
// temporary file beside its final name that is renamed into place only when the run has
// ended.
//
// Format notes: the temporary file is ".kestrel-<pid>-<n>.tmp" in the final name's folder
// (a name that fits any file system whatever the final name's length), created
// exclusively (an existing file of that name is never opened, n moves on instead).
// Renaming replaces whatever the final name was, a link included, and never writes
// through it; a final name that is the open image itself is refused before any file is
// created, and one that has come to be a file of the batch (the ledger) when renaming.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "collect.h"
#include "fileio.h"
#include "frontend/library.h"

namespace cli {

// The image of one run, opened before the run starts.
struct Infile {
  int fd = -1;                 // the open image; -1 before open or after close
  int reason = 0;              // why open() failed: the system's error number, 0 if none
  std::vector<uint8_t> block;  // the block read() hands out
  struct stat id {};           // the open image's status, for the same-file test
  Infile() = default;
  Infile(const Infile&) = delete;
  Infile& operator=(const Infile&) = delete;
  ~Infile();

  bool open(const std::string& name);  // false: missing, unreadable or not a regular file
  kestrel::Source source();            // reads the open image
};

// The batch's images and the files it has put in place, by identity. At each rename a
// final name that has come to be one of them (in a case-insensitive folder, or one reached
// through a link since the plan) is refused, never replaced.
struct Ledger {
  std::mutex lock;                     // held from the look to the rename
  std::map<Fileid, Conflict> entries;  // what each file is, as a clash
};

// The output of one run.
struct Outfile {
  std::string final;                       // the name the output gets when the run succeeds
  bool mkdirs = false;                     // create the final name's folders when missing
  const Infile* input = nullptr;           // the open image, never to be written over
  std::atomic<unsigned>* count = nullptr;  // the batch's counter of temporary names
  Ledger* ledger = nullptr;                // the batch's files, checked at the rename
  std::string image;                       // the image whose file this is, for the ledger
  bool made = false;                       // the temporary file was created
  std::string temp;                        // its name while it exists under it
  Fileid id{0, 0};                         // its identity
  int fd = -1;                             // the temporary file while it is written
  bool failed = false;                     // a write to it failed
  int error = 0;                           // errno of the failed create, write or close
  Wholeness whole;                         // how much of it is whole track records
  std::vector<uint8_t> buffer;             // bytes not yet written
  Outfile() = default;
  Outfile(const Outfile&) = delete;
  Outfile& operator=(const Outfile&) = delete;
  ~Outfile();  // removes a temporary file still there

  kestrel::Sink sink();
  bool created() const { return made; }
  Conflict keep();                           // renames the file to the final name
  Conflict keepas(const std::string& name);  // renames it to another name; else removes it
  void discard();                            // removes it
};

}  // namespace cli
