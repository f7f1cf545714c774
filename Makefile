# Entry points. Each target installs what is missing first, so both work on a
# fresh Debian 12 machine.
.PHONY: deps cloud-check build debug clang windows installer test demo bench bench-compare bench-filter fuzz fuzz-brief format clean

JOBS ?= $(shell nproc)

deps:
	@tools/install_deps.sh

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

debug: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

# Every target, tests included, built with clang as well, so the code stays portable.
clang: deps
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)

# monitor.exe and the Windows tests, cross-compiled with MinGW-w64 into
# build/windows/bin. SQLite, libpsl and GoogleTest for MinGW are built from
# Debian's sources once and cached (tools/windows/build_deps.sh). Wine runs the tests
# in a prefix of the build's own.
export WINEPREFIX ?= $(CURDIR)/build/windows/wine-prefix
export WINEDEBUG ?= -all
windows: deps
	tools/windows/build_deps.sh build/windows-deps-prefix
	cmake --preset windows -DPARENTAL_WINDOWS_DEPS_PREFIX="$$(cat build/windows-deps-prefix)"
	cmake --build --preset windows -j $(JOBS)

# The Windows installer, build/windows/parental-setup.exe (NSIS's makensis),
# with WinDivert's files when the CMake setting PARENTAL_WINDIVERT_DIR names
# their folder.
installer: windows
	cmake --build --preset windows --target installer -j $(JOBS)

# The cloud tests need Google's Firestore emulator, which Debian does not
# have: a machine without it is told so in one line, before anything is built.
cloud-check: deps
	@tools/cloud/local_cloud.sh check

# The release build is part of it too: GCC's optimiser warns of what a debug
# build never shows, and the demo runs the release binaries.
test: cloud-check debug clang build windows installer
	ctest --preset debug -j $(JOBS)
	tools/windows/run_wine_tests.sh -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-brief

demo: build
	tools/demo.sh

bench: build
	build/bin/engine_cycle_benchmark
	tools/bench/cycle_instructions.sh build/bin real/nine_accounts
	tools/bench/with_local_cloud.sh build/bin build/bin/engine_cycle_benchmark --case real/nine_accounts --cloud || [ $$? = 3 ]
	tools/bench/monitor_memory.sh build/bin
	build/bin/request_name_benchmark
	build/bin/blocked_domains_benchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	tools/bench/blocked_set_memory.sh build/bin
	build/bin/blocked_set_swap_benchmark
	build/bin/apply_change_benchmark
	build/bin/shared_sim_benchmark

# This tree against BASELINE's code with the same benchmarks, interleaved
# (tools/bench/compare.sh; ROUNDS, CYCLES).
BASELINE ?= 84e3f75
bench-compare: deps
	JOBS=$(JOBS) tools/bench/compare.sh $(BASELINE)

# The website filter on real packets between network namespaces (needs root).
bench-filter: build
	tools/bench/filter_network_bench.sh build/bin

# Every fuzz target over its seed corpus: 10 s each for fuzz-brief, 10 min each
# for fuzz (FUZZ_SECONDS changes it).
fuzz-brief: deps
	tools/fuzz/run_fuzzers.sh brief

fuzz: deps
	tools/fuzz/run_fuzzers.sh long $(FUZZ_SECONDS)

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
