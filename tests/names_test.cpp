// The name rules: the input name, the output name with and without O=, the map's name and
// where a failed image's partial output is kept.
#include "names/names.h"

#include <gtest/gtest.h>

#include <string>

using kestrel::Format;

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

}  // namespace

TEST(OutputName, InputNameCutBeforeItsLastExtensionThenQvr) {
  for (const Row& row : rows) {
    EXPECT_EQ(kestrel::outputname(row.typed, Format::qvr), row.output) << row.typed;
    kestrel::Settings s;
    s.Iname = row.typed;
    EXPECT_EQ(kestrel::outputname(s), row.output) << row.typed;
  }
}

// Composed whole, however long.
TEST(OutputName, LongNamesAreComposedWhole) {
  const std::string stem(1000, 'a');
  EXPECT_EQ(kestrel::outputname(stem + ".b" + ".td0", Format::qvr), stem + ".b.QVR");
  EXPECT_EQ(kestrel::inputname(stem), stem + ".TD0");
}

// The input name, and O='s name: the extension appended only when the name has none; a
// name ends at its first zero byte.
TEST(InputAndGivenNames, ExtensionsAreFoundAfterTheLastSeparator) {
  struct Row {
    std::string typed;
    const char* input;  // as the run opens it
    const char* given;  // as O= names the output
  } rows[] = {
      {"disk", "disk.TD0", "disk.QVR"},
      {"disk.td0", "disk.td0", "disk.td0"},
      {"images.old\\disk", "images.old\\disk.TD0", "images.old\\disk.QVR"},
      {"a:disk", "a:disk.TD0", "a:disk.QVR"},
      {"a.b:disk", "a.b:disk.TD0", "a.b:disk.QVR"},
      {"disk.", "disk.", "disk."},
      {"set.1/disk", "set.1/disk.TD0", "set.1/disk.QVR"},
      {"../disk", "../disk.TD0", "../disk.QVR"},
      {"set.1/disk.img", "set.1/disk.img", "set.1/disk.img"},
      {"disk.LongExtension", "disk.LongExtension", "disk.LongExtension"},
      {"", ".TD0", ".QVR"},
      {std::string("x\0.y", 4), "x.TD0", "x.QVR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(kestrel::inputname(row.typed), row.input);
    kestrel::Settings s;
    s.Iname = "ignored.td0";
    s.Ogiven = true;
    s.Oname = row.typed;
    EXPECT_EQ(kestrel::outputname(s), row.given);
  }
}

// The map beside the output and the partial output batch mode keeps: both from the output
// name cut before its last extension.
TEST(MapAndPartialNames, FromTheOutputsStem) {
  struct Row {
    const char* output;
    const char* map;
    const char* partial;
  } rows[] = {
      {"disk.QVR", "disk.svg", "disk.partial.QVR"},
      {"disk.img.QVR", "disk.img.svg", "disk.img.partial.QVR"},
      {"out/x.img", "out/x.svg", "out/x.partial.img"},
      {"set.1/disk", "set.1/disk.svg", "set.1/disk.partial"},
      {"disk.", "disk.svg", "disk.partial."},
      {".QVR", ".svg", ".partial.QVR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    EXPECT_EQ(kestrel::mapname(row.output), row.map);
    EXPECT_EQ(kestrel::partialname(row.output), row.partial);
  }
}
