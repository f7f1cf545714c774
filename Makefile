# Entry points. Each target installs what is missing first, so both work on a
# fresh Debian 12 machine.
.PHONY: deps build debug test demo bench format clean

JOBS ?= $(shell nproc)

deps:
	@tools/install_deps.sh

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

debug: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

test: debug
	ctest --preset debug -j $(JOBS)

demo: build
	tools/demo.sh

bench: build
	build/bin/engine_cycle_benchmark

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
