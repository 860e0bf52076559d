# quellan: a thin wrapper around the CMake tree (CMakeLists.txt owns every path and flag).
#   make            build every deliverable whose toolchain is installed (says what it skipped)
#                   into $(BUILD)/dist, and install them into dist/
#   make test       install what is missing, build everything (nothing may be skipped), run
#                   every test, then the sanitizer tree's (scripts/sanitize.sh: the core, the
#                   host, the gateway's fuzz target and the core's, a minute each)
#   make demo       triangulate a scene (DATA=<folder> for the real sequences, MODEL=<COLMAP
#                   model folder or Bundler .out file> for a reconstruction)
#   make release    install what is missing, build everything, and write the release files into
#                   dist/: quellan-<version>-toolbox.zip, the Octave package, their SHA-256 sums
#   make bench      measure speed and accuracy into bench/results (DATA=<folder> for real tracks)
#   make fuzz       run the libFuzzer targets (sanitizer tree build-asan/) for FUZZ_SECONDS each
#                   (default 600), going on from the last run's corpus
#   make deps       install the Debian packages the build and the tests need
#   make clean      remove $(BUILD) and dist/
#
# BUILD_TYPE is the CMake build type (default Release); DATA an optional folder of real
# multi-view data (dinosaur/, house/).

BUILD      ?= build
BUILD_TYPE ?= Release
DATA       ?=
MODEL      ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE      ?= cmake
CTEST      ?= ctest
FUZZ_SECONDS ?= 600

VERSION   := $(shell sed -n 's/^version: *//p' CITATION.cff)
DATA_ABS  := $(if $(DATA),$(abspath $(DATA)),)
MODEL_ABS := $(if $(MODEL),$(abspath $(MODEL)),)
CONFIGURE  = $(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUELLAN_DATA="$(DATA_ABS)"

.PHONY: all test release demo bench fuzz deps clean
all:
	$(CONFIGURE) -DQUELLAN_REQUIRE_ALL=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	$(CMAKE) --install $(BUILD) --prefix $(CURDIR)/dist

test: deps
	$(CONFIGURE) -DQUELLAN_REQUIRE_ALL=ON
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	$(CMAKE) --install $(BUILD) --prefix $(CURDIR)/dist
	cd $(BUILD) && $(CTEST) --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) bash scripts/sanitize.sh

release: deps
	$(CONFIGURE) -DQUELLAN_REQUIRE_ALL=ON
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	bash scripts/release.sh $(CURDIR) $(abspath $(BUILD))/dist $(VERSION) $(CURDIR)/dist

fuzz:
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

demo:
	+@JOBS=$(JOBS) bash scripts/demo.sh $(abspath $(BUILD)) $(BUILD_TYPE) "$(DATA_ABS)" "$(MODEL_ABS)"

bench:
	$(CONFIGURE)
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	$(CMAKE) --build $(BUILD) --target bench

deps:
	bash scripts/deps.sh

clean:
	rm -rf $(BUILD) build-asan dist
