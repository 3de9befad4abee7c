// The JSON report, written as the run goes: a consumer of the run's events whose memory
// does not grow with the image. The bytes leave through a text sink in pieces of at most
// Jsonreport::Chunk bytes; the line is whole once end() (or finish()) has been called.
//
//   kestrel::Jsonreport report({&file, writebytes});
//   kestrel::runwith(settings, source, sink, console, extras, &report);
//
// A caller that learns more about the run after its end (batch mode: the name of the file
// the run left, a failure found afterwards) holds the end back with holdend() and writes
// it with finish(), from the run's end event as it changed it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "events/events.h"

namespace kestrel {

// Where the report's bytes go.
struct Textsink {
  void* user = nullptr;
  void (*write)(void* user, const char* data, size_t size) = nullptr;
};

// What the end of the line says; from an Endevent, or changed by the caller.
struct Reportend {
  int status = 0;                   // 0 or 255
  bool failed = false;              // the run ended through a fatal error (error and reason apply)
  Failure failure = Failure::none;  // which, as the run said it
  std::string output;               // the output's name; empty: null (none was created)
  std::string error;                // the fatal message as printed; empty after success
  int errnum = 0;                   // the system's error number of the failure; 0: none
  uint32_t tracks = 0;              // the summary's counters
  uint32_t sectors = 0;
  uint32_t removed = 0;
};

// The end of a run as the report says it.
Reportend reportend(const Endevent& e);

class Jsonreport final : public Events {
 public:
  static constexpr size_t Chunk = 64 * 1024;  // bytes gathered before they go to the sink

  explicit Jsonreport(Textsink out);
  // end() keeps the run's end instead of writing it; finish() writes it.
  void holdend() { hold = true; }
  const Reportend& heldend() const { return held; }
  // Writes the rest of the line from `end` and hands out every byte still gathered.
  void finish(const Reportend& end);

  void begin(const std::string& input, const char* format) override;
  void header(const Headerevent& e) override;
  void description(const std::string& line) override;
  void comment(const std::string& date, const std::string& text) override;
  void track(const Trackevent& e) override;
  void warning(const Warningevent& e) override;
  void stopped(const Trackevent& e) override;
  void raw(const Rawevent& e) override;
  void filesystem(const Filesystemevent& e) override;
  void end(const Endevent& e) override;
  // The filesystem key from a gathered file system (null: none found).
  void writefilesystem(const ReportFilesystem* f);
  // The raw key in pieces: its numbers, each filled sector and left-out record (k counts
  // from 0 in each list), each list's end with its length, then the object's end.
  void rawstart(unsigned cylinders, unsigned heads, unsigned firstsector, unsigned lastsector,
                unsigned long sectorsize, unsigned long long bytes);
  void rawfilled(size_t k, unsigned cylinder, unsigned head, unsigned sector, const char* why);
  void rawleftout(size_t k, unsigned long track, unsigned index, unsigned cylinder, unsigned head,
                  unsigned sector, const char* why);
  void rawlist(size_t n, const char* name);
  void rawend();

 private:
  struct Rawplace {
    unsigned long track;  // its track's place among the tracks read
    unsigned index;       // its own place in that track
  };
  void rawentry(size_t k, const char* list, const Rawplace* place, unsigned cylinder, unsigned head,
                unsigned sector, const char* why);

 public:
 private:
  // The parts of the line, in order; each is written when the next one's data arrive.
  enum Part : uint8_t {
    none,
    header_,
    description_,
    comment_,
    tracks_,
    stopped_,
    raw_,
    filesystem_,
    tail_
  };

  void reach(Part part);  // writes null for every part skipped before `part`
  void put(const char* s);
  void put(const std::string& s) { text(s.data(), s.size()); }
  void text(const char* data, size_t size);
  void number(unsigned long value);
  void latin1(const std::string& s);  // a string of the image: its bytes read as Latin-1
  void name(const std::string& s);    // a name: its UTF-8 when valid, else Latin-1
  void key(const char* k);            // ,"k": (the comma when not first in the object)
  void trackbody(const Trackevent& e, bool whole);
  void strings(const std::vector<std::string>& list);
  void flush();

  Textsink out;                      // where the bytes go
  std::string buffer;                // bytes not handed out yet (at most Chunk and one piece)
  Part at = none;                    // the last part written
  bool first = true;                 // no key yet in the current object
  bool hold = false;                 // end() keeps the end for finish()
  bool ended = false;                // the line is complete
  bool anytrack = false;             // a track is in the tracks array
  bool tracksopen = false;           // the tracks array is open
  Reportend held;                    // the run's end, when held
  std::vector<std::string> pending;  // the warnings of the track being read (at most one
                                     // of each kind: five)
};

// kestrel::json(const Report&) (kestrel/kestrel.h) writes a report that was gathered whole
// as one line: the same bytes as a Jsonreport would have written during the run.

}  // namespace kestrel
