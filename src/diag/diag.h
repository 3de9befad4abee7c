// Diagnostics of one run: the console, the fatal path, the per-track warnings, the debug
// trace, and the summary's counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "events/events.h"
#include "frontend/library.h"

namespace kestrel {

// What error() throws once its message is out; the run catches it at its boundary.
struct Fatal {};

// The console and what decides what reaches it.
struct Diag {
  const Console* console = nullptr;  // every byte the run prints
  Events* events = nullptr;          // receives the warnings; or null
  Failure failure = Failure::none;   // why the run failed, once it has
  std::string message;               // the fatal message as printed, once the run failed
  uint8_t Debug = 0;                 // /D trace bits (see Settings::Debug)
  uint16_t Dlow = 0;                 // lowest cylinder whose trace is shown
  uint16_t Dhigh = 255;              // highest cylinder whose trace is shown
  uint8_t Tcyl = 0;                  // cylinder byte of the last track header read (0 before
                                     // any): the trace window follows it
  uint8_t Warn = 0;                  // W=: inhibit bits of the warnings
  uint8_t Wmask = 0;                 // inhibit bits of the current track: Warn plus those printed
  bool midline = false;              // the last byte printed ended no line
};

// The summary's counters.
struct Counters {
  uint32_t sectors = 0;  // sector records started, removed ones included (32-bit)
  uint32_t tracks = 0;   // track headers that passed their tests (32-bit)
  uint32_t removed = 0;  // sectors removed by F= or M= (32-bit)
};

// Console output: the program's own text, unless another kind is given.
void say(Diag& d, Text kind, const char* text, size_t size);
void say(Diag& d, const char* text, size_t size);
void say(Diag& d, const char* text);
void sayc(Diag& d, char c);
void sayf(Diag& d, const char* fmt, ...) __attribute__((format(__printf__, 2, 3)));
// A line end, when the last byte printed ended no line (a comment under /Q, a fatal
// message): what follows starts a line of its own.
void freshline(Diag& d);

// One piece of a fatal message.
struct Part {
  Text kind;         // Text::message begins a message; Text::name is a file name
  const char* text;  // its bytes
  size_t size;       // their number
};

// The one fatal path: prints the message, keeps it and the failure's kind for the run's end,
// throws Fatal.
[[noreturn]] void error(Diag& d, Failure why, const char* fmt, ...)
    __attribute__((format(__printf__, 3, 4)));
// The same for a message already composed.
[[noreturn]] void fail(Diag& d, Failure why, const char* message, size_t size);
// The same for a message in pieces, kept joined.
[[noreturn]] void fail(Diag& d, Failure why, const Part* parts, size_t count);
// A message that names a file: before, the name, then after ("can't open ", name, "\n").
[[noreturn]] void failname(Diag& d, Failure why, const char* before, const std::string& name,
                           const char* after);

// A warning: its inhibit bit (the W= letter's bit) and its text.
struct Warning {
  uint8_t bit;       // inhibit bit in Warn and Wmask
  const char* text;  // printed after the "%02u%u: " prefix
};
extern const Warning Whead;    // H: "Head not 0 or 1"
extern const Warning Wdup;     // D: "Duplicate sector numbers"
extern const Warning Wnoid;    // I: "No ID field - possible bogus sector"
extern const Warning Wnodata;  // N: "No DATA field"
extern const Warning Wcrc;     // C: "CRC error (bad sector)"

// Prints a warning of the track at `cylinder`, head `head`, once per track.
void warn(Diag& d, const Warning& unit, unsigned cylinder, unsigned head);

// The trace: shown only while the last track header read lies in the window.
extern const uint8_t Htemplate[];  // dump template of the image header
extern const uint8_t Ttemplate[];  // dump template of the track header
extern const uint8_t Stemplate[];  // dump template of the sector header
extern const uint8_t Dtemplate[];  // dump template of the data header
void Dprintf(Diag& d, const char* fmt, ...) __attribute__((format(__printf__, 2, 3)));
void dump(Diag& d, const uint8_t* record, const uint8_t* tmpl, uint8_t bit);

}  // namespace kestrel
