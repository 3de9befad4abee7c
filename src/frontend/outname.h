// The default output name: the input name as typed, with ".QVR" in place of its extension.
#pragma once

#include <string>

// The output name of a run without O=: typed (the input name exactly as given on the
// command line) cut before its extension, then ".QVR". The extension starts at the last
// "." that stands after every "/", "\" and ":" of the name; a name without one is taken
// whole. Only the last extension goes, so "disk.img.td0" gives "disk.img.QVR" and never
// names the unrelated "disk.img" beside it.
std::string outputname(const std::string& typed, const char* extension = ".QVR");
