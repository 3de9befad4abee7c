// The output formats: the one list of them.
#include "qvr/qvr.h"
#include "raw/raw.h"
#include "writer/writer.h"

namespace kestrel {

namespace {
const Formatinfo Formats[] = {
    {Format::qvr, "qvr", ".QVR", false, makeqvr},
    {Format::img, "img", ".img", true, makeraw},
};
}  // namespace

const Formatinfo& formatof(Format f) {
  for (const Formatinfo& row : Formats)
    if (row.format == f) return row;
  return Formats[0];
}

const Formatinfo* formatnamed(const std::string& name) {
  for (const Formatinfo& row : Formats)
    if (name == row.name) return &row;
  return nullptr;
}

}  // namespace kestrel
