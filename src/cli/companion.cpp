// The report and map files of a run.
#include "cli/companion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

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

// The counts are the summary's: every record read, and those removed by F= or M= (a
// duplicate left out is not counted as removed). A track that wrote a record has told the
// output where it ends (the text header is the first record told).
void Keptcounts::track(const kestrel::Trackevent& e) {
  uint32_t removed = 0;
  for (size_t k = 0; k < e.count; ++k) {
    kestrel::Removed why = e.records[k].removed;
    removed += why == kestrel::Removed::flags || why == kestrel::Removed::number;
  }
  ++read.tracks;
  read.sectors += static_cast<uint32_t>(e.count);
  read.removed += removed;
  settle();
  if (whole.told > 1 && whole.told != told) {
    told = whole.told;
    waiting.emplace_back(told, read);
  }
}

void Keptcounts::settle() {
  while (!waiting.empty() && whole.records >= waiting.front().first) {
    kept = waiting.front().second;
    waiting.pop_front();
  }
}

void Keptcounts::keep(kestrel::Reportend& end) {
  settle();
  end.tracks = kept.tracks;
  end.sectors = kept.sectors;
  end.removed = kept.removed;
}

bool restartreport(Companions& c) {
  struct stat st;
  const int fd = fileno(c.report.file);
  if (!c.reportok || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
}

bool drawmap(Companions& c, kestrel::Mapgather& map, int status, std::string& svg) {
  if (!c.map.file) return true;
  try {
    svg = map.svg();
    return true;
  } catch (const std::bad_alloc&) {
    c.map.drop();
    if (status == 0) say("Out of memory", "", "\n");  // a failed run has said why already
    return false;
  }
}

int writecompanions(Companions& c, const std::string& svg, int status) {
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
  if (c.map.file) ok &= write(c.map, svg);
  return ok ? status : 255;
}

}  // namespace cli
