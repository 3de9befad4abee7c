// The report and map files of a run.
#include "cli/companion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/args.h"
#include "frontend/outname.h"

namespace cli {

namespace {

void say(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

// The composed input name, as the run will open it.
std::string inputname(const kestrel::Settings& s) {
  std::string stem = s.Iname, path;
  kestrel::filename(stem, ".TD0", true, path);
  return path;
}

// The composed output name, as the run will create it.
std::string outputpath(const kestrel::Settings& s) {
  std::string output = s.Oname, composed;
  if (s.Ogiven)
    kestrel::filename(output, ".QVR", false, composed);
  else
    composed = outputname(s.Iname);
  return composed;
}

// True when name is an existing file that is also the input's: creating it would
// truncate the image before it is read.
bool isinput(const std::string& name, const std::string& input) {
  struct stat a, b;
  return stat(name.c_str(), &a) == 0 && stat(input.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// True when the open file c is the file that name names (whatever the spelling of either).
bool isfile(const Companion& c, const std::string& name) {
  struct stat a, b;
  return c.file && fstat(fileno(c.file), &a) == 0 && stat(name.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the two companions are open on one file.
bool samefile(const Companion& a, const Companion& b) {
  struct stat x, y;
  return a.file && b.file && fstat(fileno(a.file), &x) == 0 && fstat(fileno(b.file), &y) == 0 &&
         x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Opens the file without cutting it yet, so that a later failure can leave it as it was.
bool create(Companion& c, const std::string& input) {
  if (c.name.empty()) return true;
  struct stat st;
  c.fresh = stat(c.name.c_str(), &st) != 0;
  int fd = isinput(c.name, input) ? -1 : open(c.name.c_str(), O_WRONLY | O_CREAT, 0666);
  if (fd >= 0 && !(c.file = fdopen(fd, "wb"))) close(fd);
  if (!c.file) say("can't create " + c.name + "\n");
  return c.file != nullptr;
}

// Closes a file that create() opened, removing it when create() made it.
void drop(Companion& c) {
  if (!c.file) return;
  fclose(c.file);
  c.file = nullptr;
  if (c.fresh) unlink(c.name.c_str());
}

// Cuts a regular file that was there to nothing, now that it is to be written.
void cut(Companion& c) {
  struct stat st;
  if (c.file && fstat(fileno(c.file), &st) == 0 && S_ISREG(st.st_mode))
    (void)!ftruncate(fileno(c.file), 0);
}

bool write(Companion& c, const std::string& text) {
  if (!c.file) return true;
  bool ok = fwrite(text.data(), 1, text.size(), c.file) == text.size();
  ok &= fclose(c.file) == 0;
  c.file = nullptr;
  if (!ok) say("can't write " + c.name + "\n");
  return ok;
}

}  // namespace

std::string mapname(const kestrel::Settings& s) {
  std::string stem = outputname(outputpath(s));
  return stem.substr(0, stem.size() - 4) + ".svg";
}

bool createcompanions(const kestrel::Settings& s, Companions& c) {
  c.report.name = s.Report;
  if (s.Map) c.map.name = s.Mapfile.empty() ? mapname(s) : s.Mapfile;
  const std::string input = inputname(s);
  bool ok = create(c.report, input) && create(c.map, input);
  // A companion that is the output (which the run would write over it, or it over the
  // output), or a map that is the report, would lose one of the two files.
  const std::string output = s.Dryrun ? std::string() : outputpath(s);
  for (Companion* one : {&c.report, &c.map})
    if (ok && !output.empty() && isfile(*one, output)) {
      say("can't create " + one->name + "\n");
      ok = false;
    }
  if (ok && samefile(c.report, c.map)) {
    say("can't create " + c.map.name + "\n");
    ok = false;
  }
  if (ok) {
    cut(c.report);
    cut(c.map);
    return true;
  }
  drop(c.map);
  drop(c.report);
  return false;
}

int writecompanions(Companions& c, const kestrel::Report& report, int status) {
  bool ok = write(c.report, c.report.file ? kestrel::json(report) : "");
  ok &= write(c.map, c.map.file ? kestrel::svg(report) : "");
  return ok ? status : 255;
}

}  // namespace cli
