# Thin wrapper around CMake. PREFIX and DESTDIR are honoured by install.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE ?= cmake
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test install clean

all: build

build:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: build
	cd examples && ../$(BUILD)/kestrel sample.td0 O=sample.QVR; \
	  status=$$?; echo "exit status $$status"; ls -l sample.QVR | awk '{print "sample.QVR: " $$5 " bytes"}'

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	$(CMAKE) --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
