// The report and map files of a run.
#include "cli/companion.h"

#include "cli/console.h"
#include "names/names.h"

namespace cli {

namespace {

// Opens the file without cutting it yet, so that a later failure can leave it as it was.
// A name that is the input itself is refused: creating it would truncate the image before
// it is read.
bool create(Companion& c, const std::string& input) {
  if (c.name.empty()) return true;
  if (samefile(c.name, input) || !c.open()) {
    say("can't create ", c.name, "\n");
    return false;
  }
  return true;
}

bool write(Companion& c, const std::string& text) {
  if (!c.file) return true;
  bool ok = fwrite(text.data(), 1, text.size(), c.file) == text.size();
  ok &= fclose(c.file) == 0;
  c.file = nullptr;
  if (!ok) say("can't write ", c.name, "\n");
  return ok;
}

}  // namespace

bool createcompanions(const kestrel::Settings& s, Companions& c) {
  c.report.name = s.Report;
  if (s.Map) c.map.name = s.Mapfile.empty() ? kestrel::mapname(kestrel::outputname(s)) : s.Mapfile;
  const std::string input = kestrel::inputname(s.Iname);
  bool ok = create(c.report, input) && create(c.map, input);
  // A companion that is the output (which the run would write over it, or it over the
  // output), or a map that is the report, would lose one of the two files.
  const std::string output = s.Dryrun ? std::string() : kestrel::outputname(s);
  for (Companion* one : {&c.report, &c.map})
    if (ok && !output.empty() && one->file && isfile(fileno(one->file), output)) {
      say("can't create ", one->name, "\n");
      ok = false;
    }
  if (ok && c.report.file && c.map.file && samefd(fileno(c.report.file), fileno(c.map.file))) {
    say("can't create ", c.map.name, "\n");
    ok = false;
  }
  if (ok) {
    c.report.cut();
    c.map.cut();
    return true;
  }
  c.map.drop();
  c.report.drop();
  return false;
}

namespace {
void reportwrite(void* user, const char* data, size_t size) {
  auto& c = *static_cast<Companions*>(user);
  if (c.reportok && fwrite(data, 1, size, c.report.file) != size) c.reportok = false;
}
}  // namespace

kestrel::Textsink reportsink(Companions& c) { return {&c, reportwrite}; }

int writecompanions(Companions& c, kestrel::Mapgather& map, int status) {
  bool ok = true;
  if (c.report.file) {
    ok = c.reportok;
    ok &= fclose(c.report.file) == 0;
    c.report.file = nullptr;
    if (!ok) say("can't write ", c.report.name, "\n");
  }
  ok &= write(c.map, c.map.file ? map.svg() : "");
  return ok ? status : 255;
}

}  // namespace cli
