// Replays the regression images of tests/corpus/regress through the built program.
//
// Each case NAME is NAME.td0 with, beside it, the options after the image name (NAME.args,
// one per line), the console bytes (NAME.stdout), the exit status (NAME.status) and the
// QVR bytes (NAME.QVR.expected; when absent, no output file may be left). The image runs
// as image.td0, so the output is image.QVR.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace fx;

namespace {

std::string regressdir() {
  std::string file = __FILE__;
  return file.substr(0, file.find_last_of('/')) + "/corpus/regress";
}

bool readfile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  out = s.str();
  return true;
}

std::vector<std::string> casenames() {
  std::vector<std::string> names;
  if (DIR* d = opendir(regressdir().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".td0") == 0)
        names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(Regression, EveryStoredImageGivesItsStoredResult) {
  std::vector<std::string> names = casenames();
  ASSERT_FALSE(names.empty()) << "no regression images in " << regressdir();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string base = regressdir() + "/" + name;
    std::string image, args, out, status, qvr;
    ASSERT_TRUE(readfile(base + ".td0", image));
    ASSERT_TRUE(readfile(base + ".stdout", out));
    ASSERT_TRUE(readfile(base + ".status", status));
    bool hasqvr = readfile(base + ".QVR.expected", qvr);
    readfile(base + ".args", args);

    std::vector<std::string> argv = {"image.td0"};
    std::istringstream lines(args);
    for (std::string a; std::getline(lines, a);)
      if (!a.empty()) argv.push_back(a);

    Result r = runkestrel({{"image.td0", Bytes(image.begin(), image.end())}}, argv);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.status, std::stoi(status));
    if (hasqvr) {
      ASSERT_EQ(r.files.count("image.QVR"), 1u);
      EXPECT_EQ(r.files["image.QVR"], Bytes(qvr.begin(), qvr.end()));
    } else {
      EXPECT_EQ(r.files.count("image.QVR"), 0u);
    }
  }
}
