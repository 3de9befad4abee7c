// kestrel_options to and from the run's settings.
#include "api/options.h"

#include <cstdlib>

namespace kestrel {

// Every range test comes before the first assignment, so a refused call leaves s exactly as it
// was.
bool settingsof(const kestrel_options& o, Settings& s) {
  const int duplicates = enumvalue(o.duplicates);
  if (duplicates != KESTREL_KEEP_ALL && duplicates != KESTREL_KEEP_FIRST &&
      duplicates != KESTREL_KEEP_LAST)
    return false;
  if (o.highest_sector < KESTREL_NO_HIGHEST || o.highest_sector > 0xFFFF) return false;
  // These three end up in uint8_t fields; unchecked, 0x100 would be cut to 0 and silently
  // accepted.
  if (o.remove_flags > 0xFF || o.quiet_warnings > 0xFF || o.trace > 0xFF) return false;
  if (o.trace_low > 0xFFFF || o.trace_high > 0xFFFF) return false;
  s.Verbose = !o.quiet;
  s.Lowden = !o.keep_rate;
  s.FM = !o.fm_per_track;
  s.Debug = static_cast<uint8_t>(o.trace);
  s.Dlow = static_cast<uint16_t>(o.trace_low);
  s.Dhigh = static_cast<uint16_t>(o.trace_high);
  // No limit is stored as 0xFFFF, so an explicit 65535 becomes the same setting and optionsof
  // gives both back as KESTREL_NO_HIGHEST.
  s.Maxsec =
      o.highest_sector == KESTREL_NO_HIGHEST ? 0xFFFF : static_cast<uint16_t>(o.highest_sector);
  s.Rflags = static_cast<uint8_t>(o.remove_flags);
  // The last branch can only mean KESTREL_KEEP_ALL, since any other value was refused above.
  s.Rdup = duplicates == KESTREL_KEEP_FIRST  ? Duplicates::first
           : duplicates == KESTREL_KEEP_LAST ? Duplicates::last
                                             : Duplicates::all;
  s.Warn = static_cast<uint8_t>(o.quiet_warnings);
  s.Dryrun = o.dry_run;
  s.Budget = o.data_budget;
  s.List = o.list;
  s.Files = o.files;
  return true;
}

void optionsof(const Settings& s, kestrel_options& o) {
  o.quiet = !s.Verbose;
  o.keep_rate = !s.Lowden;
  o.fm_per_track = !s.FM;
  o.trace = s.Debug;
  o.trace_low = s.Dlow;
  o.trace_high = s.Dhigh;
  // M=65535 removes nothing a track can hold (sector numbers are bytes), as no limit.
  o.highest_sector = s.Maxsec == 0xFFFF ? KESTREL_NO_HIGHEST : static_cast<long>(s.Maxsec);
  o.remove_flags = s.Rflags;
  o.duplicates = s.Rdup == Duplicates::first  ? KESTREL_KEEP_FIRST
                 : s.Rdup == Duplicates::last ? KESTREL_KEEP_LAST
                                              : KESTREL_KEEP_ALL;
  o.quiet_warnings = s.Warn;
}

// Empty text still yields a one-byte buffer, so null means only that malloc failed, which textof
// relies on. The copy goes by size, so NULs inside the text are kept.
char* copytext(const char* text, size_t size) {
  char* p = static_cast<char*>(malloc(size + 1));
  if (!p) return nullptr;
  if (size) memcpy(p, text, size);
  p[size] = 0;
  return p;
}

}  // namespace kestrel
