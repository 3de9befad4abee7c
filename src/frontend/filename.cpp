// Composing the input and output file names.
#include "kestrel.h"

// Format notes: an extension is what follows the last "." that stands after every ":",
// "\" and "/" of the name; "/" separates directories just as "\" does, so "set.1/disk"
// has no extension and "../disk" gets one appended. A name ending in "." has an empty
// extension and gets none. Names of any length are composed whole.
void filename(char* name, const char* ext, uint8_t strip, std::string& out) {
  char* dot = nullptr;
  for (char* p = name; *p; ++p) {
    if (*p == '.')
      dot = p;
    else if (*p == ':' || *p == '\\' || *p == '/')
      dot = nullptr;
  }
  out = name;
  if (!dot)
    out += ext;
  else if (strip)
    *dot = 0;
}
