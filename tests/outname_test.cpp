// The default output name: the input name as typed, its last extension replaced by .QVR.
#include "frontend/outname.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
  const char* typed;   // the input name as given on the command line
  const char* output;  // the output name without O=
};

const Row rows[] = {
    {"disk", "disk.QVR"},                      // no extension: the whole name
    {"disk.", "disk.QVR"},                     // an empty extension goes too
    {"disk.td0", "disk.QVR"},                  //
    {"DISK.TD0", "DISK.QVR"},                  //
    {"Wordstar 3.3.td0", "Wordstar 3.3.QVR"},  // only the last extension goes
    {"Wordstar 3.3", "Wordstar 3.QVR"},        // typed without .td0: ".3" is its extension
    {"disk.img.td0", "disk.img.QVR"},          // never the unrelated disk.img
    {"set.1.disk.td0", "set.1.disk.QVR"},      //
    {"set.1/disk.td0", "set.1/disk.QVR"},      // a "." before "/" is no extension
    {"set.1/disk", "set.1/disk.QVR"},          //
    {"set.1\\disk", "set.1\\disk.QVR"},        // nor one before "\"
    {"set.1\\disk.td0", "set.1\\disk.QVR"},    //
    {"a.b:disk", "a.b:disk.QVR"},              // nor one before ":"
    {"a:x.td0", "a:x.QVR"},                    // drive prefix
    {"a:x", "a:x.QVR"},                        //
    {"a:", "a:.QVR"},                          //
    {"../disk", "../disk.QVR"},                //
    {"../disk.td0", "../disk.QVR"},            //
    {"./--x.td0", "./--x.QVR"},                //
    {".x.td0", ".x.QVR"},                      //
    {".td0", ".QVR"},                          // the stem may be empty
    {".", ".QVR"},                             //
    {"dir/.td0", "dir/.QVR"},                  //
    {"x.QVR", "x.QVR"},                        // the same name: the run refuses it
    {"x.td0.", "x.td0.QVR"},                   //
    {"", ".QVR"},                              //
    {"d\xE9j\xE0.td0", "d\xE9j\xE0.QVR"},      // bytes above 0x7F are plain bytes
};

TEST(OutputName, InputNameCutBeforeItsLastExtensionThenQvr) {
  for (const Row& row : rows) EXPECT_EQ(outputname(row.typed), row.output) << row.typed;
}

// Composed whole, however long.
TEST(OutputName, LongNamesAreComposedWhole) {
  const std::string stem(1000, 'a');
  EXPECT_EQ(outputname(stem + ".b" + ".td0"), stem + ".b.QVR");
}

}  // namespace
