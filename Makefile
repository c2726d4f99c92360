# Quick start: `make demo` and `make test` (see README.md).
#
# Two build trees: BUILD_DIR holds the programs alone, optimised and without
# sanitizers (what `make demo` runs and `make install` installs);
# TEST_BUILD_DIR holds the tests and the programs they run, built under
# AddressSanitizer and UndefinedBehaviorSanitizer.
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
# One job more than processors: a compile or a test often waits on the
# file system or on a program it started, and the spare job fills that time.
JOBS ?= $(shell echo $$(($$(nproc) + 1)))

.PHONY: all setup setup-test configure build demo configure-test build-test test install clean

all: build

# The Debian packages that are missing: those of the build (and the demo),
# and for the test tree those of the tests as well.
setup:
	./scripts/setup.sh build

setup-test:
	./scripts/setup.sh test

# A tree is configured once (and again when this file changes); later
# changes to the CMake files are picked up by the build itself.
configure: $(BUILD_DIR)/build.ninja

$(BUILD_DIR)/build.ninja: Makefile | setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_SANITIZE=OFF -DZV_BUILD_TESTS=OFF
	touch $@

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	./scripts/demo.sh $(BUILD_DIR)/bin $(BUILD_DIR)/demo

configure-test: $(TEST_BUILD_DIR)/build.ninja

$(TEST_BUILD_DIR)/build.ninja: Makefile | setup-test
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DZV_BUILD_TESTS=ON
	touch $@

build-test: configure-test
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)

test: build-test
	cd $(TEST_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=0:malloc_context_size=8 ctest --output-on-failure -j $(JOBS)

# PREFIX (or CMAKE_INSTALL_PREFIX) names where the programs and examples go
# (PREFIX/bin, PREFIX/share/zorvan/examples); without either, CMake's
# default prefix. DESTDIR, from the command line or the environment, still
# installs below another root.
PREFIX ?= $(CMAKE_INSTALL_PREFIX)

install: build
	cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix "$(PREFIX)")

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR)
