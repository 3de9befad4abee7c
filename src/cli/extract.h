// --extract: the files on the disk written into a folder of their own.
//
// The folder is "<stem>.files" beside the output (the output name cut before its
// extension), or DIR of --extract=DIR. It must be new or empty: that is checked before
// the run. The files go into a temporary folder beside it, ".kestrel-<pid>-XXXXXX" (short
// whatever the folder's name), which takes the folder's name once every file is written;
// a failure removes what was written. Names are those of the listing; a name a folder
// cannot hold as it is ("/", NUL or control characters in it, "." or ".." or nothing at
// all) is written with "_" for each such byte, one longer than a folder's 255 bytes has
// its stem cut, and a name that is taken (also in another case) gets "~2", "~3" before
// its extension; each such name is reported on the console.
// Files are written whole with what the image holds, damaged ones too, and get the
// modification times of their entries as local time.
#pragma once

#include <functional>
#include <string>

#include "events/events.h"
#include "frontend/library.h"

namespace cli {

// The folder the files of a single run go into.
std::string extractdir(const kestrel::Settings& s);

// Why the files cannot go into the folder: "not empty" when it is there and holds
// anything or is no folder, the system's reason when it cannot be looked at; "" when
// they can.
std::string extractproblem(const std::string& dir);

// Before a single run: false after printing "can't extract into X: not empty" (or the
// system's reason).
bool checkextract(const std::string& dir);

// Writes the files when the run raises its file system. Each replaced name is noted
// through say (a line with its line end); a failure is kept as its message.
class Extractor final : public kestrel::Events {
 public:
  Extractor(std::string dir, std::function<void(const std::string&)> say)
      : dir_(std::move(dir)), say_(std::move(say)) {}
  void filesystem(const kestrel::Filesystemevent& e) override;
  bool failed() const { return !failure_.empty(); }  // the files could not be written
  // "can't extract into X: why", without line end; the name as given to the folder.
  const std::string& failure() const { return failure_; }
  const std::string& reason() const { return reason_; }  // its "why" alone
  int errnum() const { return errnum_; }                 // the system's error number
  const std::string& dir() const { return dir_; }

 private:
  void fail(int err);
  std::string dir_;
  std::function<void(const std::string&)> say_;
  std::string failure_;
  std::string reason_;
  int errnum_ = 0;
};

}  // namespace cli
