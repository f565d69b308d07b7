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
#   make web               the browser build: build/web/index.html and the page template of qm4 --html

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
PACKAGES = cmake ninja-build g++ clang python3 libgtest-dev libx11-dev libxext-dev \
           libpng-dev libgif-dev libedit-dev xvfb xdotool x11-utils imagemagick python3-pil openbox \
           matchbox-window-manager \
           pkg-config libasound2-dev libfluidsynth-dev fluid-soundfont-gm python3-mido python3-numpy gcc

# The browser build (emscripten) and its tests (headless Chromium through
# Selenium): installed by "make deps" when run as root; without them "make
# test" skips the browser tests with one line.
WEB_PACKAGES = emscripten chromium chromium-driver python3-selenium
WEB_BUILD ?= build-web
# Debian's emscripten runs its JavaScript tools with the node on PATH, which
# must find Debian's node modules (acorn and the like).
WEB_ENV = NODE_PATH=/usr/share/nodejs
# Debian's Python: the one with python3-selenium.
WEB_PYTHON = /usr/bin/python3
# What the browser tests report to the summary of make test.
WEB_RESULTS = $(BUILD)/web-results.xml

# The peers the benchmarks compare against; installed by "make bench" only.
BENCH_PACKAGES = lua5.4 luajit hyperfine python3 gcc

.PHONY: all deps bench-deps build run test unit-test web web-test web-bench sanitize-test switch-test tsan-test bench bench-profile fuzz fuzz-merge mutate clean

all: build

deps:
	@tools/install-packages.sh --sanitizer-runtime $(PACKAGES)
	@tools/install-packages.sh --optional $(WEB_PACKAGES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The shell alone: qm4 and what it needs at run time (the native build's
# support library and plugin come with the qm4 target), not the tests.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target qm4
	./$(BUILD)/qm4 $(FILE)

# Each build's ctest leaves its results in BUILD/test-results.xml, which the
# summary line of `make test` counts.
RESULTS = --output-junit $(abspath $(1))/test-results.xml

unit-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(call RESULTS,$(BUILD))

sanitize-test: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM4_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) \
	  $(call RESULTS,$(SAN_BUILD))

switch-test: deps
	cmake -S . -B $(SWITCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM4_SWITCH_DISPATCH=ON
	cmake --build $(SWITCH_BUILD) -j $(JOBS)
	ctest --test-dir $(SWITCH_BUILD) --output-on-failure -j $(JOBS) $(call RESULTS,$(SWITCH_BUILD))

# The tests that run threads of ours (labelled "threads"), under ThreadSanitizer;
# the first report fails the test.
tsan-test: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM4_TSAN=ON \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L threads $(call RESULTS,$(TSAN_BUILD))

# The interpreter for the browser, its pages written into $(BUILD)/web beside
# build/qm4, where qm4 --html finds its template.
web: build
	@command -v emcmake >/dev/null || { echo "make web needs emscripten: sudo apt-get install -y emscripten"; exit 1; }
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DQM4_WEB=ON -DCMAKE_BUILD_TYPE=Release \
	  -DQM4_WEB_OUTPUT_DIR=$(abspath $(BUILD))/web >/dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

# True (in a shell) when the browser build and headless Chromium can run.
WEB_READY = command -v emcmake >/dev/null && command -v chromium >/dev/null && \
  [ -x /usr/bin/chromedriver ] && $(WEB_PYTHON) -c 'import selenium' 2>/dev/null

# The pages in headless Chromium, beside the Linux build (tests/web).
web-test: build
	@rm -f $(WEB_RESULTS)
	@if $(WEB_READY); then \
	  $(MAKE) --no-print-directory web && \
	  QM4_WEB_RESULTS=$(WEB_RESULTS) $(WEB_PYTHON) tests/web/browser_tests.py $(BUILD)/qm4; \
	else line="browser tests skipped: sudo apt-get install -y $(WEB_PACKAGES) (or make deps as root)"; \
	  echo "$$line"; \
	  printf '<testsuite name="browser"><testcase name="browser tests" status="notrun"><system-out>%s</system-out></testcase></testsuite>\n' \
	    "$$line" > $(WEB_RESULTS); fi

# The benchmark programs in the browser beside the Linux interpreter (make
# bench's release build, when there is one, else the plain build), the
# size of an exported page and the playground's start (part of make bench).
web-bench: build
	@if $(WEB_READY); then \
	  $(MAKE) --no-print-directory web && \
	  $(WEB_PYTHON) bench/web.py --qm4 $(BUILD)/qm4 --work $(BENCH_BUILD)/web --runs $(BENCH_RUNS) \
	    $(if $(wildcard $(BENCH_BUILD)/qm4),--linux $(BENCH_BUILD)/qm4); \
	else echo "browser bench skipped: sudo apt-get install -y $(WEB_PACKAGES) (or make deps as root)"; fi

# The plain build's suite, then the same suite under the sanitizers; every
# build runs even when one fails, and the last line, from
# tools/test_summary.py, counts them all: "N passed, N failed, N skipped",
# after each failed test and each skipped one with its reason. It fails
# when any test failed or any build has no results.
TEST_BUILDS = plain=$(BUILD) switch=$(SWITCH_BUILD) asan=$(SAN_BUILD) tsan=$(TSAN_BUILD)
test: deps
	@rm -f $(foreach b,$(TEST_BUILDS),$(word 2,$(subst =, ,$(b)))/test-results.xml) $(WEB_RESULTS)
	@status=0; \
	for target in unit-test web-test switch-test sanitize-test tsan-test; do \
	  $(MAKE) --no-print-directory $$target || status=1; \
	done; \
	echo; \
	python3 tools/test_summary.py $(foreach b,$(TEST_BUILDS),$(word 1,$(subst =, ,$(b)))=$(word 2,$(subst =, ,$(b)))/test-results.xml) \
	  browser=$(WEB_RESULTS) || status=1; \
	exit $$status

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
	rm -rf $(BUILD) $(WEB_BUILD) $(SAN_BUILD) $(SWITCH_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(PROFILE_BUILD) $(MUTATE_BUILD)

bench-deps:
	@tools/install-packages.sh $(BENCH_PACKAGES)

# Release build, then every program of bench/programs with every system,
# median of $(BENCH_RUNS) alternating runs; see bench/README.md.
# The plain build's qm4 renders the WAV file of the virtual clock's timing,
# which a static binary cannot.
bench: deps bench-deps $(BUILD)/build.ninja
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM4_STATIC=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target qm4 qm4_refresh_bench
	cmake --build $(BUILD) -j $(JOBS) --target qm4
	python3 bench/run.py --qm4 $(BENCH_BUILD)/qm4 --work $(BENCH_BUILD)/bench --runs $(BENCH_RUNS) --python-runs $(BENCH_PYTHON_RUNS) \
	  --refresh-bench $(BENCH_BUILD)/qm4_refresh_bench --clock-qm4 $(BUILD)/qm4 \
	  $(if $(BENCH_BASELINE),--baseline $(BENCH_BASELINE))
	@$(MAKE) --no-print-directory web-bench

# A counting build of the executor (switch dispatch), then every program of
# bench/programs once: the handlers and handler pairs that run most.
bench-profile: deps
	cmake -S . -B $(PROFILE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM4_PROFILE=ON
	cmake --build $(PROFILE_BUILD) -j $(JOBS) --target qm4
	python3 bench/run.py --qm4 $(PROFILE_BUILD)/qm4 --profile $(PROFILE_BUILD)/qm4 --work $(PROFILE_BUILD)/bench
