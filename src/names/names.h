// The name rules: every file name that a run, batch mode and the page make comes from here.
//
//   input    the name as typed, up to its first zero byte, with ".TD0" when it has no
//            extension ("disk" gives "disk.TD0", "disk.td0" stays)
//   output   with O=: its text, up to its first zero byte, with the format's extension when
//            it has none; without O=: the input name as typed cut before its last
//            extension, then the format's extension ("disk.img.td0" gives "disk.img.QVR")
//   map      the output name cut before its last extension, then ".svg"
//   files    the folder of --extract: the output name cut before its last extension, then
//            ".files"
//   partial  where batch mode keeps a failed image's output: the output name cut before
//            its last extension, then ".partial" and that extension ("x.QVR" gives
//            "x.partial.QVR")
//
// Format notes: an extension is what follows the last "." that stands after every ":", "\"
// and "/" of the name; "/" separates directories just as "\" does, so "set.1/disk" has no
// extension and "../disk" gets one appended. A name ending in "." has an empty extension:
// it gets none appended, and cutting it takes the "." away. Names of any length are
// composed whole.
#pragma once

#include <string>

#include "frontend/library.h"

namespace kestrel {

std::string inputname(const std::string& typed);
// The output name of the run that the settings describe.
std::string outputname(const Settings& s);
// The output name without O=, for the input name as typed.
std::string outputname(const std::string& typed, Format format);
std::string mapname(const std::string& output);
std::string filesname(const std::string& output);
std::string partialname(const std::string& output);

// The name cut before its last extension (the whole name when it has none).
std::string stem(const std::string& name);

}  // namespace kestrel
