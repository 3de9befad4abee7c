// The report and map files of a run.
#include "cli/companion.h"

#include <cerrno>
#include <cstring>

#include "cli/console.h"
#include "names/names.h"

namespace cli {

namespace {

// Opens the file without cutting it yet, so that a later failure can leave it as it was.
// A name that is the input itself is refused: creating it would truncate the image before
// it is read.
bool create(Companion& c, const std::string& input) {
  if (c.name.empty()) return true;
  if (samefile(c.name, input)) {
    say("can't create ", c.name, "\n");
    return false;
  }
  if (!c.open()) {
    say("can't create ", c.name, std::string(": ") + strerror(errno) + "\n");
    return false;
  }
  return true;
}

// "can't write NAME: REASON".
void cantwrite(const std::string& name, int reason) {
  say("can't write ", name, (reason ? std::string(": ") + strerror(reason) : "") + "\n");
}

bool write(Companion& c, const std::string& text) {
  if (!c.file) return true;
  int reason = 0;
  bool ok = writeall(fileno(c.file), text.data(), text.size());
  if (!ok) reason = errno;
  if (fclose(c.file) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  c.file = nullptr;
  if (!ok) cantwrite(c.name, reason);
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
  if (c.reportok && !writeall(fileno(c.report.file), data, size)) {
    c.reportok = false;
    c.reporterror = errno;
  }
}
}  // namespace

kestrel::Textsink reportsink(Companions& c) { return {&c, reportwrite}; }

void Trackcounts::track(const kestrel::Trackevent& e) {
  unsigned removed = 0, kept = 0;
  for (size_t k = 0; k < e.count; ++k) {
    kestrel::Removed why = e.records[k].removed;
    if (why == kestrel::Removed::flags || why == kestrel::Removed::number) ++removed;
    if (why == kestrel::Removed::none) ++kept;
  }
  tracks.push_back({static_cast<uint8_t>(e.count), static_cast<uint8_t>(removed), kept > 0});
}

void Trackcounts::keep(kestrel::Reportend& end, size_t whole) const {
  end.tracks = end.sectors = end.removed = 0;
  size_t records = 0;
  for (const Counts& t : tracks) {
    if (t.written && ++records > whole) break;
    ++end.tracks;
    end.sectors += t.sectors;
    end.removed += t.removed;
  }
}

int writecompanions(Companions& c, kestrel::Mapgather& map, int status) {
  bool ok = true;
  if (c.report.file) {
    ok = c.reportok;
    if (fclose(c.report.file) != 0 && ok) {
      ok = false;
      c.reporterror = errno;
    }
    c.report.file = nullptr;
    if (!ok) cantwrite(c.report.name, c.reporterror);
  }
  if (c.map.file) {
    std::string svg;
    try {
      svg = map.svg();
    } catch (const std::bad_alloc&) {
      c.map.drop();
      if (status == 0) say("Out of memory", "", "\n");  // a failed run has said why already
      return 255;
    }
    ok &= write(c.map, svg);
  }
  return ok ? status : 255;
}

}  // namespace cli
