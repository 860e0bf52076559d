# make bench [DATA=<folder>]: speed and accuracy figures into bench/results/ (figures.md, the
# plot time_vs_m.png and its data). Needs Google Benchmark; Ipopt and Eigen for the
# alternatives, gnuplot for the plot. Takes a few minutes.

BENCH_OUT := $(TOP)/bench/results
BENCH_TMP := $(BUILD)/bench-results
BENCH_ENV := OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
BENCH_CMD := make bench$(if $(DATA), DATA=$(DATA))

.PHONY: bench
bench: native octave
	@test -x $(BUILD)/bench/quellan_bench || { echo "bench: Google Benchmark missing: install Debian package libbenchmark-dev" >&2; exit 1; }
	@command -v gnuplot >/dev/null || { echo "bench: gnuplot missing: install Debian package gnuplot-nox" >&2; exit 1; }
	@case "$(BUILD_TYPE)" in Release) ;; *) echo "bench: BUILD_TYPE=$(BUILD_TYPE); the figures are meant for Release" >&2 ;; esac
	mkdir -p $(BENCH_OUT) $(BENCH_TMP)
	$(BENCH_ENV) $(BUILD)/bench/quellan_bench $(if $(DATA_ABS),--data=$(DATA_ABS)) \
	  --md=$(BENCH_TMP)/speed.md --plot=$(BENCH_OUT)/time_vs_m.dat \
	  --benchmark_out=$(BENCH_TMP)/benchmark.json --benchmark_out_format=json
	rm -f $(BENCH_TMP)/accuracy.md
	if [ -x $(BUILD)/bench/quellan_accuracy ]; then \
	  $(BENCH_ENV) $(BUILD)/bench/quellan_accuracy $(if $(DATA_ABS),--data=$(DATA_ABS)) --md=$(BENCH_TMP)/accuracy.md; \
	else echo "bench: Ipopt missing (Debian package coinor-libipopt-dev): no accuracy figures"; fi
	rm -f $(BENCH_TMP)/module.md
	bash bench/module_call.sh $(BUILD) $(TOP)/dist $(BENCH_TMP)/module.md
	bash bench/report.sh $(BENCH_OUT) $(BENCH_TMP)/speed.md $(BENCH_TMP)/accuracy.md \
	  $(BENCH_TMP)/module.md "$(BENCH_CMD)"

# Every form of the row passes (one row, two lanes, four lanes) against the scalar transcription,
# as each compiler builds them: gcc and clang at -O0 and -O3 and with -march=native, and
# mingw-w64 (run under wine). The native build's own check is the ctest test bench_same_bits.
TEST_TARGETS += bench-paths
PATHS_WINE       := /usr/lib/wine/wine64
PATHS_WINESERVER := /usr/lib/wine/wineserver
PATHS_PREFIX     := $(abspath $(BUILD))/tests/cross/wineprefix

.PHONY: bench-paths
bench-paths:
	@set -e; for v in gcc-O0 gcc-O3 clang-O0 clang-O3 gcc-O3-native clang-O3-native mingw-O2; do \
	  case $$v in gcc*) cxx=g++ pkg=g++ ;; clang*) cxx=clang++ pkg=clang ;; mingw*) cxx=x86_64-w64-mingw32-g++ pkg=g++-mingw-w64-x86-64 ;; esac; \
	  case $$v in *O0) opt=-O0 ;; *native) opt="-O3 -march=native" ;; *O2) opt=-O2 ;; *) opt=-O3 ;; esac; \
	  if ! command -v $$cxx >/dev/null || { [ $$v = mingw-O2 ] && [ ! -x $(PATHS_WINE) ]; }; then \
	    [ $$v = mingw-O2 ] && pkg="$$pkg wine64"; \
	    if [ -n "$(QUELLAN_REQUIRE_ALL)" ]; then echo "bench-paths: $$v needs Debian packages $$pkg" >&2; exit 1; fi; \
	    echo "skipping same-bits check $$v: install Debian packages $$pkg"; continue; fi; \
	  dir=$(BUILD)/paths/$$v; \
	  if [ $$v = mingw-O2 ]; then \
	    $(CMAKE) -S bench/paths -B $$dir -DCMAKE_TOOLCHAIN_FILE=$(TOP)/cmake/mingw-w64-x86_64.cmake \
	      -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="$$opt" >/dev/null; \
	  else \
	    $(CMAKE) -S bench/paths -B $$dir -DCMAKE_CXX_COMPILER=$$cxx -DCMAKE_BUILD_TYPE= \
	      -DCMAKE_CXX_FLAGS="$$opt" >/dev/null; \
	  fi; \
	  $(CMAKE) --build $$dir -j $(JOBS) --target same_bits >/dev/null; \
	  if [ $$v = mingw-O2 ]; then \
	    status=0; out=$$(bash tests/cross/wine.sh $(PATHS_PREFIX) $(PATHS_WINE) $(PATHS_WINESERVER) \
	      $$dir/same_bits.exe --quick $(DATA_ABS) 2>&1) || status=$$?; \
	    bash tests/cross/wine.sh $(PATHS_PREFIX) $(PATHS_WINE) $(PATHS_WINESERVER) --wait; \
	  else \
	    status=0; out=$$($$dir/same_bits --quick $(DATA_ABS) 2>&1) || status=$$?; \
	  fi; \
	  if [ $$status != 0 ]; then echo "$$v:"; echo "$$out"; exit 1; fi; \
	  echo "$$v: $$(echo "$$out" | tail -1)"; \
	done
