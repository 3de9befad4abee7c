// The one fatal path, and the per-track warnings.
#include <cstdarg>
#include <cstdlib>

#include "kestrel.h"

#ifdef KESTREL_FUZZ
#include <csetjmp>
extern jmp_buf Fuzzexit;  // the fuzz harness's return point, set before every run
#endif

// Fatal messages, each printed as it stands (no line end is added):
//   the help text            a command line that cannot be used
//   Bad numeric argument     a malformed number of /D or M=
//   Out of memory            the data area cannot be allocated
//   can't open %s\n          the input cannot be opened
//   can't create %s\n        the output cannot be created
//   can't create %s: same file as input\n
//   can't write %s\n         a write to the output failed
//   Unknown data rate        rate index above 2
//   \nComment CRC error!     the comment's CRC does not match
//   EOF reading %s           end of input in the comment, a sector or data header, or at
//                            a byte that steers the decoding of sector data
//   Track header CRC error, Unknown track-side indicator,
//   Cannot do mixed sector size within track, Unknown sector size,
//   Unknown data mode: %02x\n, Unknown run-length code: %02x\n, Track data too large,
//   Sector data size/offset mismatch
// "Header CRC failure" and "No TD signature" end the run through endrun() directly.

// The normal build ends the process; the fuzz build returns to its harness, which closes
// whatever is still open.
void endrun(int status) {
#ifdef KESTREL_FUZZ
  (void)status;
  longjmp(Fuzzexit, 1);
#else
  exit(status);
#endif
}

void error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
  if (fpo) fclose(fpo);
  fpo = nullptr;
  if (fpi) fclose(fpi);
  fpi = nullptr;
  endrun(-1);
}

const Warning Whead = {0x01, "Head not 0 or 1"};
const Warning Wdup = {0x02, "Duplicate sector numbers"};
const Warning Wnoid = {0x04, "No ID field - possible bogus sector"};
const Warning Wnodata = {0x08, "No DATA field"};
const Warning Wcrc = {0x10, "CRC error (bad sector)"};

// Each kind once per track: printing sets its bit in Wmask, which every track reloads
// from Warn. The prefix shows the head number only, never the map bits of Head.
void warn(const Warning& unit) {
  if (Wmask & unit.bit) return;
  printf("%02u%u: %s\n", unsigned{Cylinder}, Head & 0x0Fu, unit.text);
  Wmask |= unit.bit;
}
