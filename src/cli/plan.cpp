// The plan of a batch's files: one entry per image file, and every file an image writes
// compared with the images and with one another by identity.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "collect.h"
#include "fileio.h"

namespace cli {

namespace {

// Where a file is, or would be: an existing one by device and inode (the name itself,
// not what a link there points to), a missing one by its folder's real path and its name.
struct Place {
  bool exists = false;
  Fileid id{0, 0};
  std::string path;  // a missing file's real path
  bool operator<(const Place& o) const {
    if (exists != o.exists) return exists < o.exists;
    return exists ? id < o.id : path < o.path;
  }
};

// A folder's real path, ending in "/": symbolic links resolved for the part that exists,
// the rest as written (".", "" and ".." taken lexically).
std::string realfolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) folder = ".";
  if (char* real = realpath(folder.c_str(), nullptr)) {
    std::string out = real;
    free(real);
    return out == "/" ? out : out + "/";
  }
  size_t slash = folder.rfind('/');
  std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (parent == folder) return folder + "/";  // nothing of it exists, not even "/"
  std::string up = realfolder(parent);
  if (last == "." || last.empty()) return up;
  if (last == "..") {
    size_t cut = up.size() > 1 ? up.rfind('/', up.size() - 2) : std::string::npos;
    return cut == std::string::npos ? up : up.substr(0, cut + 1);
  }
  return up + last + "/";
}

Place placeof(const std::string& name) {
  Place p;
  struct stat st;
  if (lstat(name.c_str(), &st) == 0) {
    p.exists = true;
    p.id = idof(st);
  } else {
    p.path = realfolder(folderof(name)) + fileof(name);
  }
  return p;
}

// What a place already is in the plan: an image, or a file an image writes.
struct Owner {
  bool image = false;  // the place is that image itself
  size_t index = 0;    // the image
};

}  // namespace

void plan(std::vector<Image>& images, bool maps, bool files) {
  // One entry per image file: by identity once found, by name when it cannot be opened.
  std::map<Place, Owner> owners;
  std::set<std::string> failednames;
  std::vector<Image> kept;
  kept.reserve(images.size());
  for (Image& im : images) {
    struct stat st;
    if (!im.unreadable && stat(im.name.c_str(), &st) == 0) {
      Place p;
      p.exists = true;
      p.id = idof(st);
      if (!owners.emplace(p, Owner{true, kept.size()}).second) continue;
    } else if (!failednames.insert(im.name).second) {
      continue;
    }
    kept.push_back(std::move(im));
  }
  images = std::move(kept);

  auto clashwith = [&](const Owner& o) {
    Conflict c;
    c.image = o.image;
    c.owner = images[o.index].name;
    return c;
  };

  // The outputs and maps, in order: a clash fails the image, which then writes nothing.
  for (size_t i = 0; i < images.size(); ++i) {
    Image& im = images[i];
    if (im.unreadable) continue;
    std::vector<std::pair<std::string, Place>> written;
    written.emplace_back(im.output, placeof(im.output));
    if (maps) written.emplace_back(im.map, placeof(im.map));
    if (files) written.emplace_back(im.files, placeof(im.files));
    for (const auto& [name, place] : written) {
      auto at = owners.find(place);
      if (at != owners.end())
        im.clash = clashwith(at->second);
      else
        im.clash.reason = replaceable(name);
      if (im.clash.any()) {
        im.clashed = name;
        break;
      }
    }
    if (im.clash.any()) continue;
    for (const auto& [name, place] : written) owners.emplace(place, Owner{false, i});
  }

  // The partial outputs last: an output, a map or an image always wins over one.
  for (size_t i = 0; i < images.size(); ++i) {
    Image& im = images[i];
    if (im.unreadable || im.clash.any() || im.partial.empty()) continue;
    Place place = placeof(im.partial);
    auto at = owners.find(place);
    if (at != owners.end())
      im.partialclash = clashwith(at->second);
    else
      im.partialclash.reason = replaceable(im.partial);
    if (!im.partialclash.any()) owners.emplace(place, Owner{false, i});
  }
}

}  // namespace cli
