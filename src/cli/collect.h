// Batch mode's list of images: the walk of every PATH, the order, the output names and
// the outputs that two images would share. Everything here is worked out before the
// first conversion starts.
#pragma once

#include <string>
#include <vector>

#include "kestrel/kestrel.h"

namespace cli {

// One image of a batch.
struct Image {
  std::string name;         // the PATH joined to the path below it: opened, and shown in
                            // every message
  std::string relative;     // the path below the PATH (the last component for a file PATH)
  bool unreadable = false;  // a missing PATH, or one that is neither a file nor a folder,
                            // or a folder that cannot be read: fails as "can't open NAME"
  std::string output;       // the final output name
  std::string partial;      // where a failed image's partial output is kept; empty for a
                            // raw image, which has none
  std::string map;          // its map's name under --map
  long owner = -1;          // index of the earlier image with the same output, or -1
};

// Every image found through the paths, in byte order of the name, with its output
// beside it or, with a non-empty outdir, under outdir at its relative path; the output
// name follows a single run's rule (outputname: the name cut before its extension, then
// ".QVR").
std::vector<Image> collect(const std::vector<std::string>& paths, const std::string& outdir,
                           kestrel::Format format = kestrel::Format::qvr);

}  // namespace cli
