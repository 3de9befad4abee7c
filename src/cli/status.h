// The program's status line on standard error: one line drawn over itself, at most ten
// times a second, erased before anything else is printed and at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/library.h"

namespace cli {

// True when a status line is to be shown: --progress=always, or auto with standard error
// on a terminal.
bool statuswanted(kestrel::Show when);

class Statusline {
 public:
  explicit Statusline(bool on) : on_(on) {}
  ~Statusline() { erase(); }
  Statusline(const Statusline&) = delete;
  Statusline& operator=(const Statusline&) = delete;

  bool on() const { return on_; }
  // True when a drawing now would be at least a tenth of a second after the last one, and
  // the terminal's console line is not open.
  bool due() const;
  // Notes what was printed on a standard output that is a terminal: while its last line is
  // open (a comment's last line under /Q, a trace record that its data header continues),
  // no line is drawn, as drawing and erasing it would take that line off the screen.
  void printed(const char* data, size_t size);
  // Draws text in place of the line there (standard output is flushed first, so that
  // what it holds comes before), cut to the terminal's width.
  void draw(const std::string& text);
  // Removes the line, when one is drawn.
  void erase();

 private:
  using Clock = std::chrono::steady_clock;
  bool on_;                 // the line is shown at all
  bool drawn_ = false;      // a line is on the terminal now
  bool ever_ = false;       // a line was drawn before
  bool open_ = false;       // the terminal's console line has text and no line end yet
  Clock::time_point last_;  // when the last line was drawn
};

// A single run's status line, fed by the run's progress calls: shown only for an image
// larger than Bigimage bytes. "37% of 16.8 MB, 45.2 MB/s, 0:01 left".
struct Imageprogress {
  static constexpr uint64_t Bigimage = 8u << 20;  // 8 MiB
  Statusline* line = nullptr;                     // where it is drawn
  const int* input = nullptr;  // the open image's descriptor, read at the first call
  bool sized = false;          // size holds the image's size
  uint64_t size = 0;           // its size in bytes
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // The run's progress callback; user is an Imageprogress.
  static void update(void* user, uint64_t consumed);
};

// A rate and what is left, for the status line: "12.5 MB/s, 0:42 left" (MB: a million
// bytes), or "-- MB/s, --:-- left" while nothing can be told yet. read bytes were read in
// seconds; left bytes are still to be read.
std::string ratetext(uint64_t read, uint64_t left, double seconds);

}  // namespace cli
