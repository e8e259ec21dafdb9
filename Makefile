# make build | make run | make test | make check | make bench | make windows | make package
# Each target first installs whatever Debian packages are missing (scripts/setup.sh).

BUILD         := build
ASAN_BUILD    := build-asan
WINDOWS_BUILD := build-windows
JOBS          ?= $(shell nproc)

# The normal build also runs the Windows tests, on what `make windows` built.
CONFIGURE := cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNWICK_WINDOWS_BUILD=$(CURDIR)/$(WINDOWS_BUILD)

.PHONY: setup build build-asan run test check bench windows package clean

setup:
	@sh scripts/setup.sh

build: setup
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# Cross-built with mingw-w64: tarnwick.exe, korvel.dll and data/ in build-windows/.
# data/'s generated files come from the Linux build's asset generator.
windows: setup
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target assets
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Tests also run in a build with the address and undefined-behaviour sanitizers;
# it uses clang so that the fuzz targets (libFuzzer) are built there as well.
build-asan: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Only what the game needs (the host, the library, data/); tests and benchmarks
# are built by `make build` and `make test`.
run: setup
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target game
	@sh scripts/run.sh $(BUILD)

# The downloads (build/tarnwick-<version>-*), made from the normal and the Windows
# build; the version is the one in VERSION. The download tests unpack them.
package: build windows
	sh scripts/package.sh $(BUILD) $(WINDOWS_BUILD)

test: build build-asan windows package
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The quick loop: the tests that need no display, no Wine and no sanitizer build
# (the game's logic, the host's layer, the renderer's entry-point table), built
# and run alone. Everything else carries the label e2e or windows.
CHECK_TARGETS := korvel korvel_tests host_tests gl_entry_point_tests

check: setup
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target $(CHECK_TARGETS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE 'e2e|windows'

bench: build
	@sh scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD)
