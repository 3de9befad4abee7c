// The writer interface: what the run hands an output format, and what a format says back.
//
// The run calls a writer in this order, once per image:
//   begin       the output has been created: the image header's facts and description
//   comment     the comment block as shown (only when the image has one; after a failure
//               inside the comment, what was shown of it)
//   headerend   no more comment: the tracks follow
//   place       before each track is read: where its data go (see placedata)
//   check       the track read whole, before removal: the format's own refusals (a fatal
//               error through the run's Diag) and what it needs to know of every record
//   write       the records that removal left (never called for a track with none)
//   last        after the last track of a run that read the whole image: the format's own
//               refusals and console lines (a late format's output is created after it, and
//               opened() tells the writer so)
//   end         flush and close the sink, also after a fatal error; false when a write
//               failed. A late format writes its whole output here, once opened() came.
// A writer never sees a TD0 byte; everything it needs is in Imageinfo and the track model.
//
// Adding a writer: one module of its own (a class derived from Writer, built on an output
// Sink), one row in formats.cpp (its name, its extension and how it is made), and the
// value that selects it in the Format enumeration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "diag/diag.h"
#include "frontend/library.h"
#include "raw/layout.h"
#include "track/track.h"

namespace kestrel {

// The facts of the image header a writer may use.
struct Imageinfo {
  unsigned rate = 0;        // data rate index, 0 to 2
  bool fm = false;          // the image header marks the whole image FM
  std::string description;  // the description line, without line end
};

// A comment block as shown.
struct Commentinfo {
  std::string date;  // its date and time, " d/mm/yyyy h:mm:ss" without the leading space
  std::string text;  // its lines joined by "\n"
};

// What a writer wrote for one track, for the report: mode is what it says of the track as a
// whole (QVR: its recording mode), type[k] what it wrote for kept entry k (QVR: the data
// type byte). -1: nothing of that kind.
struct Written {
  int mode = -1;
  int16_t type[256];  // set by write for entries 0 to count - 1
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void begin(const Imageinfo& image) = 0;
  virtual void comment(const Commentinfo& comment) = 0;
  virtual void headerend() = 0;
  virtual void place(Track& t) = 0;
  virtual void check(Diag& d, const Track& t, Written& w) = 0;
  virtual void write(const Track& t, Written& w) = 0;
  virtual void last(Diag&) {}
  virtual void opened() {}
  virtual bool end() = 0;
  // The raw image's layout, once last() has decided it (raw images only).
  virtual const Layout* layout() const { return nullptr; }
  // The layout a raw image gathers its tracks into, holding every track handed to the
  // writer so far, also in a run that failed (raw images only): the run reads the disk's
  // files through it rather than through a copy of its own.
  virtual Layout* gathering() { return nullptr; }
};

// The output formats.
struct Formatinfo {
  Format format;          // its value in the settings
  const char* name;       // its name on the command line and in the report, e.g. "qvr"
  const char* extension;  // the extension of its output names, e.g. ".QVR"
  bool late;              // the output is created only after the whole image was read
  std::unique_ptr<Writer> (*make)(const Settings& s, const Sink& sink);  // a writer on sink
};

// The row of format f (formats.cpp holds the list).
const Formatinfo& formatof(Format f);
// The row of the format of that name ("qvr", "img"), or null for a name no writer has.
const Formatinfo* formatnamed(const std::string& name);

}  // namespace kestrel
