# make bench [DATA=<folder>]: speed and accuracy figures into bench/results/ (figures.md, the
# plot time_vs_m.png and its data). Needs Google Benchmark; Ipopt and Eigen for the
# alternatives, gnuplot for the plot. Takes a few minutes.

BENCH_OUT := $(TOP)/bench/results
BENCH_TMP := $(BUILD)/bench-results
BENCH_ENV := OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
BENCH_CMD := make bench$(if $(DATA), DATA=$(DATA))

.PHONY: bench
bench: native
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
