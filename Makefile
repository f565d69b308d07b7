# Set-up, build, run and test on a fresh Debian machine.
#   make run [FILE=path]   install what is missing, build, start the shell
#   make test              the same set-up, then every test
#   make bench             release build and the benchmark table
#   make bench-profile     the handler pairs the benchmark programs execute most
#   make mutate [MUTATE_ARGS="--seed N --random N"]
#                          how many planted faults the suite catches (slow)
#   make fuzz [FUZZ_SECONDS=n] [FUZZ_WORKERS=n] [FUZZ_TARGETS="shell ..."]
#                          build and run the fuzz targets
#   make fuzz-merge        keep the minimised corpora of that run in tests/fuzz/corpus

BUILD ?= build
SAN_BUILD ?= build-asan
SWITCH_BUILD ?= build-switch
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
PROFILE_BUILD ?= build-profile
BENCH_RUNS ?= 5
BENCH_PYTHON_RUNS ?= $(BENCH_RUNS)
# Another qm4 binary (main's, say) to run beside this one; empty for none.
BENCH_BASELINE ?=
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs; the targets run side by side.
FUZZ_SECONDS ?= 60
# Processes per fuzz target, and the targets (empty: all of them).
FUZZ_WORKERS ?= 1
FUZZ_TARGETS ?=
JOBS ?= $(shell nproc)

# Debian packages the build and the tests need; the sanitizer runtime of the
# installed clang and the plugin headers of the installed gcc are found and
# installed by tools/install-packages.sh.
PACKAGES = cmake ninja-build g++ clang libgtest-dev libx11-dev libxext-dev \
           libpng-dev libgif-dev libedit-dev xvfb xdotool x11-utils imagemagick python3-pil openbox \
           matchbox-window-manager \
           pkg-config libasound2-dev libfluidsynth-dev fluid-soundfont-gm python3-mido python3-numpy gcc

# The peers the benchmarks compare against; installed by "make bench" only.
BENCH_PACKAGES = lua5.4 luajit hyperfine python3 gcc

.PHONY: all deps bench-deps build run test unit-test sanitize-test switch-test tsan-test bench bench-profile fuzz fuzz-merge mutate clean

all: build

deps:
	@tools/install-packages.sh --sanitizer-runtime $(PACKAGES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/qm4 $(FILE)

unit-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize-test: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM4_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

switch-test: deps
	cmake -S . -B $(SWITCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM4_SWITCH_DISPATCH=ON
	cmake --build $(SWITCH_BUILD) -j $(JOBS)
	ctest --test-dir $(SWITCH_BUILD) --output-on-failure -j $(JOBS)

# The tests that run threads of ours (labelled "threads"), under ThreadSanitizer;
# the first report fails the test.
tsan-test: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM4_TSAN=ON \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L threads

# The plain build's suite, then the same suite under the sanitizers.
test: unit-test switch-test sanitize-test tsan-test

# libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer),
# their corpora seeded from the program tests; a finding stops `make fuzz`.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM4_SANITIZE=ON \
	  -DQM4_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	FUZZ_WORKERS=$(FUZZ_WORKERS) tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# After a fuzz run: its corpora minimised into tests/fuzz/corpus/, where the
# next run starts from.
fuzz-merge:
	tests/fuzz/merge_corpora.sh $(FUZZ_BUILD)

# Mutation testing in a scratch copy (build-mutate): each mutant of
# tools/mutate.py, and a random sample over src/ drawn afresh each run
# (tools/mutate_random.py; its seed is printed, MUTATE_ARGS="--seed N"
# repeats it), built and tested alone; prints the caught share and the
# survivors. Not part of `make test`.
MUTATE_BUILD ?= build-mutate
MUTATE_ARGS ?=
mutate: deps
	python3 tools/mutate.py --scratch $(MUTATE_BUILD) --jobs $(JOBS) $(MUTATE_ARGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(SWITCH_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(PROFILE_BUILD) $(MUTATE_BUILD)

bench-deps:
	@tools/install-packages.sh $(BENCH_PACKAGES)

# Release build, then every program of bench/programs with every system,
# median of $(BENCH_RUNS) alternating runs; see bench/README.md.
bench: deps bench-deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM4_STATIC=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target qm4 qm4_refresh_bench
	python3 bench/run.py --qm4 $(BENCH_BUILD)/qm4 --work $(BENCH_BUILD)/bench --runs $(BENCH_RUNS) --python-runs $(BENCH_PYTHON_RUNS) \
	  --refresh-bench $(BENCH_BUILD)/qm4_refresh_bench $(if $(BENCH_BASELINE),--baseline $(BENCH_BASELINE))

# A counting build of the executor (switch dispatch), then every program of
# bench/programs once: the handlers and handler pairs that run most.
bench-profile: deps
	cmake -S . -B $(PROFILE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM4_PROFILE=ON
	cmake --build $(PROFILE_BUILD) -j $(JOBS) --target qm4
	python3 bench/run.py --qm4 $(PROFILE_BUILD)/qm4 --profile $(PROFILE_BUILD)/qm4 --work $(PROFILE_BUILD)/bench
