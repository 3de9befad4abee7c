// The KESTREL converter: one conversion run per process.
#include "kestrel.h"

int main(int argc, char** argv) { return convert(argc, argv); }
