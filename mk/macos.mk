# The macOS module dist/quellan.mexmaci64, cross-built with Debian's clang and ld64.lld against
# our own text stubs (cmake/macos-x86_64.cmake). Nothing runs it here: tests/cross checks its
# shape, and the same sources built by the same clang for Linux (in the native build) give the
# numbers.

MAC_BUILD ?= build-mac
MAC_CXX   := $(shell command -v clang++ 2>/dev/null || command -v clang++-14 2>/dev/null)
MAC_LD    := $(shell command -v ld64.lld-14 2>/dev/null || command -v ld64.lld 2>/dev/null)
MAC_SKIP  := dist/quellan.mexmaci64: install Debian packages clang and lld

ALL_TARGETS += macos

.PHONY: macos
macos:
ifneq ($(and $(MAC_CXX),$(MAC_LD)),)
	$(CMAKE) -S cmake/macos -B $(MAC_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(TOP)/cmake/macos-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	$(CMAKE) --build $(MAC_BUILD) -j $(JOBS)
else ifneq ($(QUELLAN_REQUIRE_ALL),)
	@echo "cannot build $(MAC_SKIP)" >&2; exit 1
else
	@echo "skipping $(MAC_SKIP)"
endif

.PHONY: macos-clean
clean: macos-clean
macos-clean:
	rm -rf $(MAC_BUILD)
