// The name rules (names.h).
#include "names/names.h"

#include "writer/writer.h"

namespace kestrel {

namespace {
// Where the name's extension starts (its "."), or npos when it has none.
size_t extensionat(const std::string& name) {
  const size_t at = name.find_last_of(".:\\/");
  return at != std::string::npos && name[at] == '.' ? at : std::string::npos;
}

// The name up to its first zero byte (as a command line's names end), with ext appended
// when it has no extension.
std::string withextension(const std::string& name, const char* ext) {
  std::string out = name.substr(0, name.find('\0'));
  if (extensionat(out) == std::string::npos) out += ext;
  return out;
}
}  // namespace

std::string stem(const std::string& name) {
  const size_t dot = extensionat(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string inputname(const std::string& typed) { return withextension(typed, ".TD0"); }

std::string outputname(const std::string& typed, Format format) {
  return stem(typed) + formatof(format).extension;
}

std::string outputname(const Settings& s) {
  if (!s.Ogiven) return outputname(s.Iname, s.Oformat);
  return withextension(s.Oname, formatof(s.Oformat).extension);
}

std::string mapname(const std::string& output) { return stem(output) + ".svg"; }

std::string filesname(const std::string& output) { return stem(output) + ".files"; }

std::string partialname(const std::string& output) {
  const std::string s = stem(output);
  return s + ".partial" + output.substr(s.size());
}

}  // namespace kestrel
