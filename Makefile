# Thin wrapper over CMake. `make run` and `make test` install what is missing first.
BUILD ?= build
# The Windows build (mingw-w64; its tests run under Wine).
WIN_BUILD ?= $(BUILD)/win
JOBS  ?= $(shell nproc)

.PHONY: deps configure build configure-win build-win run test bench clean

deps:
	@tools/setup-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

configure-win: deps
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  --toolchain $(CURDIR)/cmake/mingw-w64.cmake >/dev/null

build-win: configure-win
	@cmake --build $(WIN_BUILD) -j $(JOBS)

run: build
	$(BUILD)/kavet-desktop $(ARGS)

test: build
	@$(MAKE) --no-print-directory build-win
	@tests/run-all $(BUILD) $(WIN_BUILD)

bench: build
	@bench/run $(BUILD)

clean:
	rm -rf $(BUILD)
