// The walk of batch mode's paths, the images' order and their output names.
#include "collect.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "names/names.h"
#include "writer/writer.h"

namespace cli {

namespace {

// A folder's image: a name that ends in ".td0", in any case.
bool istd0(const char* name) {
  size_t n = strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".td0") == 0;
}

// a joined to b with "/", without doubling a "/" that ends a.
std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

Image failed(const std::string& name, const std::string& relative, int reason) {
  Image im;
  im.name = name;
  im.relative = relative;
  im.unreadable = true;
  im.reason = reason;
  return im;
}

Image found(const std::string& name, const std::string& relative) {
  Image im;
  im.name = name;
  im.relative = relative;
  return im;
}

// Adds the images below the folder `name` (found through its PATH with the relative path
// `relative`). Symbolic links are followed to files only, never to folders; FIFOs,
// sockets and devices are skipped, and so are names that do not end in ".td0". What
// cannot be looked at is a failed entry with the system's reason: a folder that cannot be
// read, or searched (its entries cannot be examined: the folder is the one failed entry),
// an entry that cannot be examined and may be an image or a folder, a dangling link.
// A folder is read whole and closed before its subfolders are walked, so that the walk
// holds one descriptor however deep the tree goes.
void walk(const std::string& name, const std::string& relative, std::vector<Image>& out) {
  DIR* d = opendir(name.c_str());
  if (!d) {
    out.push_back(failed(name, relative, errno));
    return;
  }
  std::vector<std::pair<std::string, unsigned char>> entries;  // name, d_type
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
      entries.emplace_back(e->d_name, e->d_type);
  closedir(d);
  for (const auto& [entry, type] : entries) {
    std::string path = join(name, entry);
    std::string rel = join(relative, entry);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone since it was listed
      if (errno == EACCES) {
        out.push_back(failed(name, relative, errno));
        break;
      }
      bool maybe = istd0(entry.c_str()) || type == DT_DIR || type == DT_UNKNOWN;
      if (maybe) out.push_back(failed(path, rel, errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      walk(path, rel, out);
      continue;
    }
    if (!istd0(entry.c_str())) continue;
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
      out.push_back(failed(path, rel, errno));
      continue;
    }
    if (S_ISREG(st.st_mode)) out.push_back(found(path, rel));
  }
}

// The last component of a path: a file PATH's relative path.
std::string lastpart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<Image> collect(const std::vector<std::string>& paths, const std::string& outdir,
                           kestrel::Format format) {
  std::vector<Image> images;
  for (const std::string& path : paths) {
    // A PATH is looked at through a link: a link to a folder named on the command line is
    // searched, one to a file is an image.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
      images.push_back(failed(path, lastpart(path), errno));
    else if (S_ISDIR(st.st_mode))
      walk(path, "", images);
    else if (S_ISREG(st.st_mode))
      images.push_back(found(path, lastpart(path)));
    else
      images.push_back(failed(path, lastpart(path), 0));
  }
  std::stable_sort(images.begin(), images.end(),
                   [](const Image& a, const Image& b) { return a.name < b.name; });
  for (Image& im : images) {
    im.output = kestrel::outputname(outdir.empty() ? im.name : join(outdir, im.relative), format);
    // A late format's output is whole or absent: it has no partial one to keep.
    if (!kestrel::formatof(format).late) im.partial = kestrel::partialname(im.output);
    im.map = kestrel::mapname(im.output);
    im.files = kestrel::filesname(im.output);
  }
  return images;
}

}  // namespace cli
