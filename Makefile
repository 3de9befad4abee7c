# Thin wrapper around CMake. PREFIX and DESTDIR are honoured by install.
# `make` and `make run` need only a C++17 compiler, CMake and make; the test targets
# (test, sanitize) also need GoogleTest and say so when it is missing.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE ?= cmake
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Further options of the configure step of build and test, e.g. CMAKE_ARGS=-DKESTREL_HARDEN=OFF.
CMAKE_ARGS ?=

.PHONY: all build run test install clean sanitize tsan fuzz-build fuzz corpus limits web web-test web-bench

all: build

build:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# Builds the program alone (no tests, tools or library example), then converts the sample.
run:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target kestrel
	cd examples && ../$(BUILD)/kestrel sample.td0 O=sample.QVR; \
	  status=$$?; echo "exit status $$status"; ls -l sample.QVR | awk '{print "sample.QVR: " $$5 " bytes"}'

# Regenerates the bundled sample image examples/sample.td0 and its map examples/sample.svg
# (both deterministic).
sample: build
	$(BUILD)/tools/mksample examples/sample.td0
	cd examples && ../$(BUILD)/kestrel sample.td0 --dry-run --map >/dev/null

# Configures the build with the test suite on (CMake stops with the name of the missing
# package when GoogleTest is not installed), runs it, and lists the skipped tests with
# the reasons they gave.
test:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DKESTREL_TESTS=ON $(CMAKE_ARGS)
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && { ctest --output-on-failure -j $(JOBS) --output-junit ctest-junit.xml; \
	  status=$$?; sh $(CURDIR)/tools/check/skipped.sh ctest-junit.xml || status=1; exit $$status; }

# Installs bin/kestrel, share/man/man1/kestrel.1, and the library for programs that embed
# the converter (lib/<multiarch>/libkestrel.so.1 and libkestrel.a, include/kestrel/, the
# pkg-config file kestrel.pc, the CMake package and the examples) under $(DESTDIR)$(PREFIX).
install: build
	DESTDIR=$(DESTDIR) $(CMAKE) --install $(BUILD) --prefix $(PREFIX)

# Removes exactly the files that install put there (the list it left in $(BUILD)).
uninstall:
	test -f $(BUILD)/install_manifest.txt
	tr '\n' '\0' < $(BUILD)/install_manifest.txt | xargs -0 rm -f
	-rmdir $(DESTDIR)$(PREFIX)/include/kestrel 2>/dev/null

clean:
	rm -rf $(BUILD)

# The program and the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(CMAKE) -S . -B build-sanitize -DKESTREL_SANITIZE=ON -DKESTREL_TESTS=ON -DCMAKE_BUILD_TYPE=Debug
	$(CMAKE) --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# Conversions on many threads at once under ThreadSanitizer: the library and its thread test.
tsan:
	$(CMAKE) -S . -B build-tsan -DKESTREL_TSAN=ON -DKESTREL_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build-tsan -j $(JOBS) --target kestrel_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ./tests/kestrel_tests --gtest_filter='Threads.*'

# The libFuzzer targets (clang++); `make fuzz` runs them all for FUZZ_TIME seconds.
FUZZ_TIME ?= 600
FUZZ_JOBS ?= $(JOBS)
fuzz-build:
	CC=clang CXX=clang++ $(CMAKE) -S . -B build-fuzz -DKESTREL_FUZZ_TARGET=ON -DKESTREL_TESTS=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS) --target convert_fuzz convert_fuzz_crc fs_fuzz

fuzz: fuzz-build
	FUZZ_TIME=$(FUZZ_TIME) FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run.sh build-fuzz

# Writes the seed corpus tests/corpus/ and the regression images in tests/corpus/regress/.
corpus: build
	$(BUILD)/tests/mkcorpus tests/corpus

# Worst-case run times and peak memory of the release binary (not part of make test).
limits: build
	bench/limits.sh $(BUILD)

# Speed and peak memory of the release binary on large images, one table (not part of make
# test). Installs nothing: what is missing (Google Benchmark, lhasa, the peer decoder) is
# skipped with a line that names it.
.PHONY: bench
bench:
	bench/run.sh $(BUILD)
	bench/batch.sh $(BUILD)

# Builds the kestrel of commit BASE and of the working tree and compares what the two do on
# thousands of cases (stdout, exit status, every file left): make compare BASE=<commit>.
COMPARE_JOBS ?= $(JOBS)
.PHONY: compare
compare:
	@test -n "$(BASE)" || { echo "use: make compare BASE=<commit> [COMPARE_JOBS=N]"; exit 2; }
	tools/check/compare.sh $(BASE) $(COMPARE_JOBS)

.PHONY: sample uninstall package package-check format format-check tidy

# The Debian packages kestrel, libkestrel1 and libkestrel-dev (<name>_1.0_<arch>.deb) in
# $(BUILD); package-check checks each.
package: build
	cd $(BUILD) && cpack -G DEB
package-check: package
	tools/check/package.sh $(BUILD)

# Every C++ file of the tree: format rewrites them, format-check only reports.
FORMAT_FILES = $(wildcard web/*.cpp) $(shell find $(wildcard src include tests tools fuzz bench examples) -type f \
                 \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.c' \) | sort)
CLANG_FORMAT ?= clang-format
format:
	$(CLANG_FORMAT) -i $(FORMAT_FILES)
format-check:
	$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_FILES)

# The in-process core tests under valgrind's memcheck (not part of make test; .ci/run runs
# it): the suites below of the test runner, which call the library itself (the end-to-end
# suites, the long run and the thread test are left out), and the whole map runner. Any
# memory error or definite leak fails it. About five minutes with the build.
MEMCHECK_SUITES = OneShot Report Progress Cancel BlockSources RunSettings GatheringSink \
  ArgLoop GetNum CommandLineEnds LongOptions BlockReads Comment DecoderModel Decoder Events \
  Crc16 ByteReaders DescriptionLine HeaderTests RawLayout OutputName InputAndGivenNames \
  MapAndPartialNames Issame RemoveSectorsInProcess SectorData TrackHeader SectorError \
  DataArea Shown TraceDump JsonReport FatReader
MEMCHECK_BUILD ?= build-memcheck
VALGRIND = valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite -q
.PHONY: memcheck
memcheck:
	$(CMAKE) -S . -B $(MEMCHECK_BUILD) -DKESTREL_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build $(MEMCHECK_BUILD) -j $(JOBS) --target kestrel_tests kestrel_map_tests
	$(VALGRIND) $(MEMCHECK_BUILD)/tests/kestrel_tests \
	  '--gtest_filter=$(subst $(eval) ,:,$(addsuffix .*,$(MEMCHECK_SUITES)))'
	$(VALGRIND) $(MEMCHECK_BUILD)/tests/kestrel_map_tests

# Static checks of the program's sources against .clang-tidy, with the build's flags; a few
# files to each of JOBS clang-tidy processes at a time (about a minute and a half).
CLANG_TIDY ?= clang-tidy
tidy: build
	find src -name '*.cpp' | sort | xargs -P $(JOBS) -n 2 $(CLANG_TIDY) -p $(BUILD) --quiet

# The browser page in $(WEB_BUILD)/site/, built with emscripten (Debian's package); web-test
# drives it in Debian's chromium through playwright-core (web/test, npm ci once) and compares
# every result with the native program's; web-bench times the page against the program.
WEB_BUILD ?= build-web
EMCMAKE ?= emcmake
web:
	$(EMCMAKE) $(CMAKE) -S . -B $(WEB_BUILD) -DKESTREL_WEB=ON -DKESTREL_TESTS=OFF
	$(CMAKE) --build $(WEB_BUILD) -j $(JOBS)

web/test/node_modules: web/test/package-lock.json
	cd web/test && npm ci --no-audit --no-fund
	touch $@

web-test: build web web/test/node_modules
	KESTREL_BUILD=$(abspath $(BUILD)) KESTREL_SITE=$(abspath $(WEB_BUILD))/site \
	  node --test web/test/page.test.mjs

# web-bench also builds the page with exceptions emulated through JavaScript, in
# $(WEB_BUILD)-js, and times both builds.
web-bench: build web web/test/node_modules
	$(EMCMAKE) $(CMAKE) -S . -B $(WEB_BUILD)-js -DKESTREL_WEB=ON -DKESTREL_TESTS=OFF \
	  -DKESTREL_WEB_EXCEPTIONS=js
	$(CMAKE) --build $(WEB_BUILD)-js -j $(JOBS)
	KESTREL_BUILD=$(abspath $(BUILD)) KESTREL_SITE=$(abspath $(WEB_BUILD))/site \
	  node web/test/bench.mjs wasm-eh=$(WEB_BUILD)/site js-eh=$(WEB_BUILD)-js/site
