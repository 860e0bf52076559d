# quellan: the entry point.
#   make            build every deliverable whose toolchain is installed (says what it skipped)
#   make test       install what is missing, build everything, run every test
#   make demo       triangulate a scene (DATA=<folder> for the real sequences)
#   make bench      measure speed and accuracy (DATA=<folder> for the real tracks)
#
# BUILD_TYPE picks the CMake build type of the native build (default Release); DATA is an
# optional folder of real multi-view data (dinosaur/, house/).

BUILD      ?= build
BUILD_TYPE ?= Release
DATA       ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE      ?= cmake

TOP := $(CURDIR)
DATA_ABS := $(if $(DATA),$(abspath $(DATA)),)

# Targets that `make` builds and that `make test` requires; the included files add to them.
ALL_TARGETS  := native
TEST_TARGETS := native-test

.PHONY: all test native native-test deps clean demo bench
all: build-all

native:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUELLAN_DATA="$(DATA_ABS)" >/dev/null
	$(CMAKE) --build $(BUILD) -j $(JOBS)

native-test: native
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Installs the Debian packages the build and the tests need, when they are missing.
deps:
	bash scripts/deps.sh

clean:
	rm -rf $(BUILD) dist

include $(sort $(wildcard mk/*.mk))

.PHONY: build-all
build-all: $(ALL_TARGETS)

# Every test: first everything is built (nothing may be skipped), then every suite runs, ctest's
# (with its summary) last.
test: deps
	$(MAKE) build-all QUELLAN_REQUIRE_ALL=1
	$(MAKE) $(filter-out native-test,$(TEST_TARGETS)) native-test QUELLAN_REQUIRE_ALL=1
