// The run's findings as events: what a conversion finds leaves it here and nowhere else.
//
// A run raises, in this order (each at most once unless marked *):
//   begin         the composed input name and the output format's name (its first act)
//   header        the image header passed its CRC and signature tests: its fields
//   description   the description line was built
//   comment       the comment as shown (at its end, or at a failure inside it)
//   track *       a track read whole: every record as read, why removal dropped it, and
//                 what the writer wrote; warning events of the track come before it
//   raw           a raw image's layout was decided, after the last track (img runs)
//   warning *     a warning printed (also those with W= silenced are not raised)
//   stopped       the run ended inside a track: its header's place and the records read so
//                 far (nothing removed, nothing written)
//   filesystem    --list or --extract: the disk's file system as the tracks read give it
//                 (also after a failure), or none
//   end           always last: status, failure, message, error number, output, counters
// The data of an event are valid only during the call. Events never change what the run
// does; a consumer that needs a whole report gathers it (report/gather.h).
//
// Consuming events: derive from Events, override what you need (the rest does nothing),
// and hand the object to runwith() (frontend/run.h). The JSON report, the map and the
// one-shot call are built this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/library.h"
#include "raw/layout.h"

namespace kestrel {

namespace fs {
struct Filesystem;
class Disk;
}  // namespace fs

// Why a run failed.
enum class Failure : uint8_t {
  none,         // it did not
  open,         // the input cannot be opened
  create,       // the output cannot be created
  same_file,    // the output would be the input itself
  write,        // a write to the output failed
  read,         // a read of the input failed
  header,       // the image header's CRC or signature
  data_rate,    // a data rate above 2
  comment,      // the comment block: its CRC, or the input ended inside it
  track,        // a track header: its CRC or its side byte
  sector,       // a sector record: its size, encoding or data, or the input ended in it
  mixed_sizes,  // the output format cannot hold a track of mixed sector sizes
  raw_layout,   // a raw image without any sector, or over its size limit
  budget,       // the data budget is spent
  cancelled,    // the caller's cancel flag
  memory,       // out of memory
  callback,     // a callback of the caller's threw
};

// The image header's fields.
struct Headerevent {
  char signature[2];  // "TD" or "td"
  uint8_t sequence;   // sequence byte
  uint8_t check;      // check sequence byte
  uint8_t version;    // version byte, raw
  uint8_t rate;       // bits 0-6 of the rate byte
  bool fm;            // bit 7 of the rate byte
  uint8_t drive;      // drive type byte
  uint8_t stepping;   // bits 0-6 of the stepping byte
  bool has_comment;   // bit 7 of the stepping byte: a comment block follows
  uint8_t dos;        // DOS byte, raw
  uint8_t sides;      // sides byte, raw
};

// One sector record of a track, in recorded order.
struct Recordevent {
  uint8_t number;    // sector number of its ID
  uint8_t cylinder;  // cylinder of its ID
  uint8_t head;      // head of its ID, as stored
  uint8_t size;      // size code: 128 << size bytes
  uint8_t flags;     // status flags, as stored
  Removed removed;   // why removal dropped it
  int16_t type;      // what the writer wrote for it (QVR: its type byte); -1: nothing
};

// A track.
struct Trackevent {
  unsigned index;              // its place among the run's tracks, from 0
  uint8_t cylinder;            // cylinder of the track header
  uint8_t head;                // head of the track header, 0 or 1
  int mode;                    // what the writer says of the whole track (QVR: its mode); -1
  size_t count;                // records
  const Recordevent* records;  // count records in recorded order
};

// A warning as printed, without its "CCH: " prefix and line end.
struct Warningevent {
  unsigned cylinder;  // the track's cylinder
  unsigned head;      // the track's head
  const char* text;   // the warning's text
};

// The end of a run.
struct Endevent {
  int status;                  // 0 after a complete run, 255 after a fatal error
  Failure failure;             // why it failed
  const std::string* message;  // the fatal message as printed (empty after success)
  int error;                   // the system's error number of the failure; 0: none
  bool created;                // the output was created
  const std::string* output;   // the composed output name (also when not created)
  const std::string* input;    // the composed input name (empty before it was composed)
  uint32_t tracks;             // the summary's counters, also when none is printed
  uint32_t sectors;
  uint32_t removed;
};

// The layout of a raw image.
struct Rawevent {
  const Geometry* geometry;                   // cylinders, heads, sector numbers, size
  const std::vector<FilledSector>* filled;    // every sector filled, in file order
  const std::vector<LeftoutRecord>* leftout;  // every record left out, in the order read
};

// The disk's file system, after the tracks (--list, --extract).
struct Filesystemevent {
  const fs::Filesystem* found;  // null: no DOS file system found
  const fs::Disk* disk;         // the sectors it was read from; null when no track kept one
  const std::string* output;    // the run's composed output name
  bool reported;                // --list or --extract: the report holds it
};

class Events {
 public:
  virtual ~Events() = default;
  virtual void begin(const std::string& /*input*/, const char* /*format*/) {}
  virtual void header(const Headerevent&) {}
  virtual void description(const std::string&) {}
  virtual void comment(const std::string& /*date*/, const std::string& /*text*/) {}
  virtual void track(const Trackevent&) {}
  virtual void warning(const Warningevent&) {}
  virtual void stopped(const Trackevent&) {}
  virtual void raw(const Rawevent&) {}
  virtual void filesystem(const Filesystemevent&) {}
  virtual void end(const Endevent&) {}
};

// Several consumers of one run's events, each told every event in the order they were
// added (at most four; null is skipped).
struct Fanout final : Events {
  Events* to[4] = {};  // the consumers
  size_t count = 0;    // how many
  void add(Events* e) {
    if (e && count < 4) to[count++] = e;
  }
  void begin(const std::string& input, const char* format) override {
    for (size_t k = 0; k < count; ++k) to[k]->begin(input, format);
  }
  void header(const Headerevent& e) override {
    for (size_t k = 0; k < count; ++k) to[k]->header(e);
  }
  void description(const std::string& line) override {
    for (size_t k = 0; k < count; ++k) to[k]->description(line);
  }
  void comment(const std::string& date, const std::string& text) override {
    for (size_t k = 0; k < count; ++k) to[k]->comment(date, text);
  }
  void track(const Trackevent& e) override {
    for (size_t k = 0; k < count; ++k) to[k]->track(e);
  }
  void warning(const Warningevent& e) override {
    for (size_t k = 0; k < count; ++k) to[k]->warning(e);
  }
  void stopped(const Trackevent& e) override {
    for (size_t k = 0; k < count; ++k) to[k]->stopped(e);
  }
  void raw(const Rawevent& e) override {
    for (size_t k = 0; k < count; ++k) to[k]->raw(e);
  }
  void filesystem(const Filesystemevent& e) override {
    for (size_t k = 0; k < count; ++k) to[k]->filesystem(e);
  }
  void end(const Endevent& e) override {
    for (size_t k = 0; k < count; ++k) to[k]->end(e);
  }
};

}  // namespace kestrel
