# The core built by both compilers at -O0 and -O3 (and once with -march=native, which on a
# machine with FMA must change nothing): tests/compilers compares their answers bit for bit.

ALL_TARGETS  += compilers

.PHONY: compilers
compilers:
	@set -e; for v in gcc-O0 gcc-O3 clang-O0 clang-O3 gcc-O3-native clang-O3-native; do \
	  case $$v in gcc*) cxx=g++ ;; clang*) cxx=clang++ ;; esac; \
	  case $$v in *O0) opt=-O0 ;; *native) opt="-O3 -march=native" ;; *) opt=-O3 ;; esac; \
	  if ! command -v $$cxx >/dev/null; then \
	    if [ -n "$(QUELLAN_REQUIRE_ALL)" ]; then echo "missing $$cxx (Debian package $${cxx%++})" >&2; exit 1; fi; \
	    echo "skipping core build $$v: install Debian package $$( [ $$cxx = g++ ] && echo g++ || echo clang )"; continue; fi; \
	  $(CMAKE) -S . -B $(BUILD)/compilers/$$v -DQUELLAN_CORE_ONLY=ON -DCMAKE_BUILD_TYPE= \
	    -DCMAKE_CXX_COMPILER=$$cxx -DCMAKE_CXX_FLAGS="$$opt" >/dev/null; \
	  $(CMAKE) --build $(BUILD)/compilers/$$v -j $(JOBS) >/dev/null; \
	done
