// Writing the files on the disk into a folder.
#include "cli/extract.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "cli/console.h"
#include "cli/fileio.h"
#include "fs/fat.h"
#include "names/names.h"

namespace cli {

namespace {

// ASCII letters in lower case: names that differ only so clash on folders that ignore case.
std::string folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

constexpr size_t Longestname = NAME_MAX;  // bytes of a name a folder holds

// The name with `tail` ("~2") before its extension, its stem cut at a character's start
// where the whole would not fit a folder (a long name of 255 letters beyond ASCII takes
// up to 765 bytes).
std::string numbered(const std::string& name, const std::string& tail = "") {
  size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos || name.size() - dot > Longestname / 2)
    dot = name.size();
  std::string stem = name.substr(0, dot);
  const std::string end = tail + name.substr(dot);
  if (stem.size() + end.size() > Longestname) {
    size_t cut = Longestname - end.size();
    while (cut > 0 && (static_cast<uint8_t>(stem[cut]) & 0xC0) == 0x80) cut--;
    stem.resize(cut);
  }
  return stem + end;
}

bool isempty(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool empty = true;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
  closedir(d);
  return empty;
}

// Removes the folder and everything in it (no link is followed).
void removeall(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(d);
      for (const std::string& n : names) removeall(path + "/" + n);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// The entry's time as local time, as DOS wrote it; false when it is no real date.
bool entrytime(const kestrel::fs::Stamp& d, timespec& out) {
  if (!d.valid()) return false;
  tm t{};
  t.tm_year = static_cast<int>(d.year) - 1900;
  t.tm_mon = static_cast<int>(d.month) - 1;
  t.tm_mday = static_cast<int>(d.day);
  t.tm_hour = static_cast<int>(d.hour);
  t.tm_min = static_cast<int>(d.minute);
  t.tm_sec = static_cast<int>(d.second);
  t.tm_isdst = -1;
  time_t when = mktime(&t);
  if (when == static_cast<time_t>(-1)) return false;
  out = {when, 0};
  return true;
}

}  // namespace

std::string extractdir(const kestrel::Settings& s) {
  return s.Extractdir.empty() ? kestrel::filesname(kestrel::outputname(s)) : s.Extractdir;
}

std::string extractproblem(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return errno == ENOENT ? "" : strerror(errno);
  if (!S_ISDIR(st.st_mode) || !isempty(dir)) return "not empty";
  return "";
}

bool checkextract(const std::string& dir) {
  std::string why = extractproblem(dir);
  if (!why.empty()) say("can't extract into " + kestrel::fs::printable(dir) + ": " + why + "\n");
  return why.empty();
}

void Extractor::fail(int err) {
  errnum_ = err;
  reason_ = strerror(err);
  failure_ = "can't extract into " + kestrel::fs::printable(dir_) + ": " + reason_;
}

void Extractor::filesystem(const kestrel::Filesystemevent& e) {
  if (!e.found || !e.disk) return;
  const kestrel::fs::Filesystem& fs = *e.found;
  if (!makefolders(dir_)) return fail(errno);
  // The temporary folder's name is short whatever the folder's own length, so that any
  // name the folder can take can be written through it.
  std::string folder = dir_;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string temp = folderof(folder) + ".kestrel-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(&temp[0])) return fail(errno);
  // Each entry's name in its host folder; the names taken in each folder, folded.
  std::vector<std::string> host(fs.entries.size());
  std::vector<std::set<std::string>> taken(fs.entries.size() + 1);
  int err = 0;  // errno of the first call that failed
  for (size_t i = 0; i < fs.entries.size() && !err; i++) {
    const kestrel::fs::Entry& n = fs.entries[i];
    std::string name = kestrel::fs::safename(n.name);
    auto& names = taken[n.parent < 0 ? 0 : static_cast<size_t>(n.parent) + 1];
    std::string pick = numbered(name);
    for (unsigned k = 2; names.count(folded(pick)); k++)
      pick = numbered(name, "~" + std::to_string(k));
    names.insert(folded(pick));
    std::string parent = n.parent < 0 ? "" : host[static_cast<size_t>(n.parent)] + "/";
    host[i] = parent + pick;
    if (pick != n.name)
      say_("extract: " + kestrel::fs::printable(fs.path(static_cast<int>(i))) + " written as " +
           kestrel::fs::printable(host[i]) + "\n");
    std::string path = temp + "/" + host[i];
    if (n.folder) {
      if (mkdir(path.c_str(), 0777) != 0) err = errno;
      continue;
    }
    std::vector<uint8_t> bytes = kestrel::fs::readfile(*e.disk, fs, static_cast<int>(i));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (!writeall(fd, bytes.data(), bytes.size())) err = errno ? errno : EIO;
    timespec times[2];
    if (entrytime(n.date, times[1])) {
      times[0] = times[1];
      futimens(fd, times);
    }
    if (close(fd) != 0 && !err) err = errno;
  }
  // Folders last, deepest first, so that writing into them does not move their times.
  for (size_t i = fs.entries.size(); i-- > 0 && !err;) {
    timespec times[2];
    if (fs.entries[i].folder && entrytime(fs.entries[i].date, times[1])) {
      times[0] = times[1];
      utimensat(AT_FDCWD, (temp + "/" + host[i]).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }
  if (!err) {
    rmdir(dir_.c_str());  // empty, as checked before the run
    if (rename(temp.c_str(), dir_.c_str()) != 0) err = errno;
  }
  if (err) {
    removeall(temp);
    fail(err);
  }
}

}  // namespace cli
