// --extract: the files on the disk written into a folder of their own.
//
// The folder is "<stem>.files" beside the output (the output name cut before its
// extension), or DIR of --extract=DIR. It must be new or empty: that is checked before
// the run. The files go into a temporary folder beside it, which takes the folder's name
// once every file is written; a failure removes what was written. Names are those of the
// listing; a name a folder cannot hold as it is ("/", NUL or control characters in it,
// "." or ".." or nothing at all) is written with "_" for each such byte, and a name
// that is taken (also in another case) gets "~2", "~3" before its extension; each such
// name is reported on the console. Files are written whole with what the image holds,
// damaged ones too, and get the modification times of their entries as local time.
#pragma once

#include <string>

#include "events/events.h"
#include "frontend/library.h"

namespace cli {

// The folder the files of a single run go into.
std::string extractdir(const kestrel::Settings& s);

// Before the run: false after printing "can't extract into X: not empty" (or the reason
// the system gives) when the folder is there and holds anything, or is no folder.
bool checkextract(const std::string& dir);

// Writes the files when the run raises its file system.
class Extractor final : public kestrel::Events {
 public:
  explicit Extractor(std::string dir) : dir_(std::move(dir)) {}
  void filesystem(const kestrel::Filesystemevent& e) override;
  bool failed() const { return failed_; }  // the files could not be written

 private:
  std::string dir_;
  bool failed_ = false;
};

}  // namespace cli
