# make demo [DATA=<folder>]: triangulates the synthetic scene, or the dinosaur and house
# sequences of a data folder. In GNU Octave when it is installed (the tables, and pictures in
# $(BUILD)/pictures); otherwise through the stand-in host with the shipped dist/quellan.mexa64
# (the same tables, no pictures), installing the few packages that build needs.

DEMO_PICTURES := $(BUILD)/pictures
OCTAVE_CLI ?= octave-cli
MKOCTFILE ?= mkoctfile
DEMO_HAVE_OCTAVE := $(and $(shell command -v $(OCTAVE_CLI) 2>/dev/null),$(shell command -v $(MKOCTFILE) 2>/dev/null))

.PHONY: demo
ifneq ($(DEMO_HAVE_OCTAVE),)
demo: octave
	@$(OCTAVE_CLI) -q -f -H --eval \
	  "addpath('$(TOP)/dist/octave'); quellan_demo('$(DATA_ABS)', '$(DEMO_PICTURES)');" </dev/null
else
demo:
	@echo "GNU Octave is not installed: the demo runs through the stand-in host, without pictures"
	@echo "(Debian packages octave liboctave-dev gnuplot-nox bring Octave and the pictures)"
	@bash demo/needs.sh
	@$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUELLAN_DATA="$(DATA_ABS)" >/dev/null
	@$(CMAKE) --build $(BUILD) -j $(JOBS) --target quellan_demo_host >/dev/null
	@$(BUILD)/demo/quellan-demo dist/quellan.mexa64 $(DATA_ABS)
endif
