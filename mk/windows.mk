# The Windows module dist/quellan.mexw64, and the stand-in host built for Windows
# ($(WIN_BUILD)/host: libmx.dll, libmex.dll, loader.exe) that tests/cross runs under wine.
# Cross-compiled with Debian's mingw-w64 (cmake/mingw-w64-x86_64.cmake); its tests are ctest
# tests of the native build.

WIN_BUILD ?= build-win
WIN_CXX   := $(shell command -v x86_64-w64-mingw32-g++ 2>/dev/null)
WIN_SKIP  := dist/quellan.mexw64: install Debian packages g++-mingw-w64-x86-64 (and wine64 for its tests)

ALL_TARGETS += windows

.PHONY: windows
windows:
ifneq ($(WIN_CXX),)
	$(CMAKE) -S cmake/windows -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(TOP)/cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	$(CMAKE) --build $(WIN_BUILD) -j $(JOBS)
else ifneq ($(QUELLAN_REQUIRE_ALL),)
	@echo "cannot build $(WIN_SKIP)" >&2; exit 1
else
	@echo "skipping $(WIN_SKIP)"
endif

.PHONY: windows-clean
clean: windows-clean
windows-clean:
	rm -rf $(WIN_BUILD)
