# Front door of the build. `make test` installs what is missing, configures and
# builds the normal build (the benchmarks with it, so a change cannot break
# them unseen) and the sanitizer build, and runs every test in both.

JOBS ?= $(shell nproc)
# Tests at once: twice the cores. Most test programs spend much of their run
# waiting on time-outs and on the programs they start (on two cores a run at
# one test a core kept them busy two thirds of the time), so two share a core.
TEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
CCACHE := $(shell command -v ccache 2>/dev/null)
LAUNCHER := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache,)

# The compiler cache serves every clone of the project on this machine: paths
# under the clone are hashed relative to its root and the build folder is left
# out of the hash, so a fresh clone builds from what another clone compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# The precompiled headers (cmake/Q7Precompiled.cmake) are cached like any
# object: the compiles that load one hash its content, and no file of the
# project uses __DATE__ or __TIME__.
export CCACHE_SLOPPINESS := pch_defines,time_macros

.PHONY: all deps configure build build-normal build-asan bench-build test test-normal test-asan bench clean
.PHONY: run

all: build

deps:
	scripts/install-deps

build/build.ninja: CMakeLists.txt
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7_BUILD_BENCH=ON $(LAUNCHER)

build-asan/build.ninja: CMakeLists.txt
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Asan -DQ7_BUILD_BENCH=OFF $(LAUNCHER)

build-bench/build.ninja: CMakeLists.txt
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ7_BUILD_TESTS=OFF -DQ7_BUILD_BENCH=ON $(LAUNCHER)

configure: deps build/build.ninja build-asan/build.ninja

build: build-normal build-asan

build-normal: deps build/build.ninja
	cmake --build build -j $(JOBS)

build-asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)

# The benchmarks' figures come from a build of their own, optimised as
# released; they run only through `make bench`.
bench-build: deps build-bench/build.ninja
	cmake --build build-bench -j $(JOBS) --target q7_bench

test-normal: build-normal
	ctest --test-dir build --output-on-failure -j $(TEST_JOBS)

test-asan: build-asan
	ctest --test-dir build-asan --output-on-failure -j $(TEST_JOBS)

test: test-normal test-asan

bench: bench-build
	build-bench/bench/q7_bench

# The server in the foreground on its default database (made on first run)
# in the build tree's var/, or in DATA=, reached at 127.0.0.1:19813 (port:
# Q7_SERVER_PORT=); SIGTERM, SIGHUP or Ctrl-C stops it with the database
# closed. It needs only the server's packages and builds the server alone,
# without the tests, in build-server/ (JOBS= compilers at once).
DATA ?= $(CURDIR)/build/var
.PHONY: server server-deps
server-deps:
	scripts/install-deps --server
build-server/build.ninja: CMakeLists.txt | server-deps
	cmake -S . -B build-server -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7_BUILD_TESTS=OFF $(LAUNCHER)
server: server-deps build-server/build.ninja
	cmake --build build-server -j $(JOBS) --target q7server
run: server
	mkdir -p "$(DATA)"
	exec build-server/apps/q7server/q7server "$(DATA)/Default.Q7B"

clean:
	rm -rf build build-asan build-bench build-server

# `make install` puts the server's program folder under PREFIX and its
# systemd unit in UNITDIR (the distribution's unit folder for PREFIX=/usr,
# the administrator's otherwise); DESTDIR stages both under another root.
PREFIX ?= /usr/local
UNITDIR ?= $(if $(filter /usr /usr/,$(PREFIX)),$(PREFIX:/=)/lib/systemd/system,/etc/systemd/system)
.PHONY: install
install: server
	scripts/install-server --build build-server --prefix "$(PREFIX)" --unitdir "$(UNITDIR)" --destdir "$(DESTDIR)"
