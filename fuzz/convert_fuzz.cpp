// Fuzz target: one whole conversion run per input, in process. Oracle: whatever the
// image bytes and the option set, a run neither crashes, hangs nor trips a sanitizer.
//
// Input layout:
//   OFFSET SIZE MEANING
//   0      1    option set, by its value modulo 4 (Optionsets); an empty input uses set 0
//   1      rest the TD0 image
//
// Every run happens in one private temporary directory of the process: the image is
// written there as image.td0, and the QVR goes to null.QVR, a link to /dev/null (a bare
// "/dev/null" would not do: a name without an extension gets ".QVR" appended). Console
// output goes to /dev/null as well.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrel.h"

jmp_buf Fuzzexit;  // error() and endrun() come back here in the fuzz build

namespace {

constexpr int Nsets = 4;  // option sets chosen by the first input byte
const std::vector<std::string> Optionsets[Nsets] = {
    {},
    {"/RL", "F=C", "M=9", "W=HD"},
    {"/DE2"},
    {"/Q"},
};

std::string Workdir;  // the process's temporary directory

void cleanup() {
  if (Workdir.empty()) return;
  unlink((Workdir + "/image.td0").c_str());
  unlink((Workdir + "/null.QVR").c_str());
  rmdir(Workdir.c_str());
}

// Made at the first input, not at start-up: with -jobs the starting process only runs
// the jobs, and its logs belong in the directory it was started in.
void setup() {
  if (!Workdir.empty()) return;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
    perror("kestrel fuzz: temporary directory");
    abort();
  }
  Workdir = pattern;
  atexit(cleanup);
  if (symlink("/dev/null", "null.QVR") != 0 || !freopen("/dev/null", "w", stdout)) {
    perror("kestrel fuzz: /dev/null");
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  const std::vector<std::string>& options = Optionsets[size ? data[0] % Nsets : 0];
  FILE* f = fopen("image.td0", "wb");
  if (!f) abort();
  if (size > 1) fwrite(data + 1, 1, size - 1, f);
  fclose(f);

  // convert() cuts the input name in place, so every run gets fresh copies.
  std::vector<std::string> args = {"kestrel", "image.td0"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("O=null.QVR");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  resetstate();
  if (setjmp(Fuzzexit) == 0) convert(static_cast<int>(args.size()), argv.data());
  if (fpo) fclose(fpo);
  if (fpi) fclose(fpi);
  fpo = fpi = nullptr;
  return 0;
}
