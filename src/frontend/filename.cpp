// Composing the input and output file names.
#include "frontend/args.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

// Format notes: an extension is what follows the last "." that stands after every ":",
// "\" and "/" of the name; "/" separates directories just as "\" does, so "set.1/disk"
// has no extension and "../disk" gets one appended. A name ending in "." has an empty
// extension and gets none. Names of any length are composed whole; a name ends at its
// first zero byte, as the command line's do.
void filename(std::string& name, const char* ext, bool strip, std::string& out) {
  size_t len = name.find('\0');
  if (len != std::string::npos) name.resize(len);
  size_t dot = std::string::npos;
  for (size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    if (c == '.')
      dot = k;
    else if (c == ':' || c == '\\' || c == '/')
      dot = std::string::npos;
  }
  out = name;
  if (dot == std::string::npos)
    out += ext;
  else if (strip)
    name.resize(dot);
}

}  // namespace kestrel
