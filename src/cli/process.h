// What the program settles about its own process before it touches a file: the standard
// descriptors, the signals, the limit of open files, and in batch mode the arguments that
// are both an option and a path.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the
// run opens takes one of them, and raises the soft limit of open files to the hard one.
void settle();

// A single run, and a command line that runs nothing, ignore SIGPIPE: a console that
// nobody reads never changes a conversion.
void ignoreclosedpipe();

// The number of descriptors still free below the limit of open files, counted up to
// `enough` (the count stops there).
size_t freedescriptors(size_t enough);

// The first argument before a lone "--" that is one of batch mode's exact spellings of an
// option and also names an existing file or folder; empty when there is none.
std::string ambiguous(int argc, const char* const* argv);

}  // namespace cli
