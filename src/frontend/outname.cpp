// The default output name.
#include "outname.h"

std::string outputname(const std::string& typed, const char* extension) {
  const size_t dot = typed.find_last_of(".:\\/");
  // In "set.1/disk" the last match is the "/", so the whole name is the stem.
  const size_t stem = dot != std::string::npos && typed[dot] == '.' ? dot : typed.size();
  return typed.substr(0, stem) + extension;
}
