// Batch mode's list of images and the plan of every file the batch may write: the walk of
// every PATH, the order, the output names, one entry per image file, and the files that
// two images (or an image and a file of another) would share. Everything here is worked
// out before the first conversion starts.
#pragma once

#include <string>
#include <vector>

#include "frontend/library.h"

namespace cli {

// Why a file of an image cannot be written where it was to go: the system's reason, or the
// file of the batch that it would be.
struct Conflict {
  int reason = 0;      // the system's error number; 0: a clash with owner, or nothing
  bool image = false;  // the file is the image owner itself; else a file that owner writes
  std::string owner;   // the image of the clash; empty: no clash
  bool any() const { return reason != 0 || !owner.empty(); }
};

// One image of a batch.
struct Image {
  std::string name;         // the PATH joined to the path below it: opened, and shown in
                            // every message
  std::string relative;     // the path below the PATH (the last component for a file PATH)
  bool unreadable = false;  // a missing PATH, or one that is neither a file nor a folder,
                            // a folder that cannot be read or searched, an entry that
                            // cannot be examined, a dangling link: fails as "can't open"
  int reason = 0;           // the system's error number of that failure; 0: none given
  std::string output;       // the final output name
  std::string partial;      // where a failed image's partial output is kept; empty for a
                            // raw image, which has none
  std::string map;          // its map's name under --map
  std::string files;        // the folder of its disk's files under --extract
  std::string clashed;      // the output or map that fails the image before its run, if any
  Conflict clash;           // why it does
  Conflict partialclash;    // why a partial output would not be kept, if it would not
  bool uptodate = false;    // --update: its output is newer than it, it is not converted
};

// Every image found through the paths, in byte order of the name, with its output
// beside it or, with a non-empty outdir, under outdir at its relative path; the output
// name follows a single run's rule (outputname: the name cut before its extension, then
// the format's extension).
std::vector<Image> collect(const std::vector<std::string>& paths, const std::string& outdir,
                           kestrel::Format format = kestrel::Format::qvr);

// The plan: an image file reached more than once (the same PATH twice, a folder and its
// subfolder, a link or a hard link) stays only under its first name in order. Then every
// file an image would write is compared with every image and with the files of the images
// before it: by device and inode where the file exists (a link at the name is the link
// itself, which renaming replaces), else by its folder's real path and its name. An output
// or map that is an image, or that an earlier image writes, fails its image before the run
// (clash); so does one that cannot be replaced (a file the user may not write, a name too
// long for its folder). A partial output that is any other file of the batch, or cannot be
// written, is not kept (partialclash).
// A dry run plans its outputs too, so that it fails what a real run would; maps are
// planned when maps is true, the folders of the disks' files when files is true.
void plan(std::vector<Image>& images, bool maps, bool files = false);

}  // namespace cli
