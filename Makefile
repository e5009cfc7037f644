# make run: set up, build and start the program against the local service.
# make test: set up, build and pass every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DKELPA_WERROR=ON
endif

.PHONY: setup build test run fuzz bench clean format release package install-user uninstall-user

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# On a machine busier than its cores (load average above nproc), the tests' real-clock limits
# and ctest's own stretch by the load per core; KELPA_TEST_TIME_SCALE set by hand wins.
TEST_TIME_SCALE = $${KELPA_TEST_TIME_SCALE:-$$(awk -v cores=$$(nproc) \
  '{ print ($$1 > cores) ? int($$1 / cores) + 2 : 1 }' /proc/loadavg)}
test: build
	scale=$(TEST_TIME_SCALE); echo "make test: time scale $$scale (load $$(cut -d' ' -f1-3 /proc/loadavg))"; \
	cd $(BUILD) && KELPA_TEST_TIME_SCALE=$$scale ctest --output-on-failure -j $(JOBS) \
	  --timeout $$(awk -v scale=$$scale 'BEGIN { print int(600 * scale) }')

# Only the program, its files and the demo service: the tests are built by make test.
run: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target kelpa-timer kelpa_share kelpa-fake-service
	bash scripts/run.sh $(BUILD)

# make fuzz [FUZZ_SECONDS=60] [FUZZ_JOBS=3] [FUZZ_RUNS=10000000]: every target, three at a time,
# each for that long or that many executions.
FUZZ_JOBS ?= 3
fuzz: setup
	CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DKELPA_FUZZ=ON -DKELPA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS)
	FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_RUNS=$(FUZZ_RUNS) bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

bench: build
	bash scripts/bench.sh $(BUILD)

# The release program: no test seams, the distribution's hardening flags (as Debian builds its
# own packages, bind-now and fortify included), only the program and its files. It trusts
# KELPA_SIGNING_PUBKEY for updates when one is given, and builds no updater otherwise.
RELEASE ?= build-release
HARDENING = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
release: setup
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELPA_TEST_SEAMS=OFF -DKELPA_BENCH=OFF $(CMAKE_FLAGS) \
	  -DCMAKE_C_FLAGS="$$($(HARDENING) CPPFLAGS) $$($(HARDENING) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(HARDENING) CPPFLAGS) $$($(HARDENING) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(HARDENING) LDFLAGS)" \
	  -DKELPA_UPDATER_PUBKEY="$$(if [ -n "$(KELPA_SIGNING_PUBKEY)" ]; then base64 -w0 "$(KELPA_SIGNING_PUBKEY)"; fi)"
	cmake --build $(RELEASE) -j $(JOBS) --target kelpa-timer kelpa_share

# make package KELPA_SIGNING_KEY=minisign.key KELPA_SIGNING_PUBKEY=minisign.pub [KELPA_RELEASE_URL=...]:
# the release program that trusts that key, its signed per-user package with the release
# document, and the Debian package (a system install, never updated by itself).
package:
	@test -n "$(KELPA_SIGNING_KEY)" -a -n "$(KELPA_SIGNING_PUBKEY)" || \
	  { echo "make package needs KELPA_SIGNING_KEY and KELPA_SIGNING_PUBKEY (minisign keys)"; exit 1; }
	$(MAKE) release
	@package=$$(bash scripts/package.sh $(RELEASE) $(KELPA_SIGNING_KEY) $(KELPA_RELEASE_URL)) || exit 1; \
	minisign -Vq -p $(KELPA_SIGNING_PUBKEY) -m "$$package" || \
	  { echo "make package: $$package doesn't verify with $(KELPA_SIGNING_PUBKEY), the key the program trusts"; exit 1; }; \
	echo "$$package"
	cd $(RELEASE) && cpack
	lintian --fail-on error,warning $(RELEASE)/packages/kelpa-timer_*_amd64.deb

# make install-user [KELPA_SIGNING_PUBKEY=minisign.pub]: installs the release program per user
# (~/.local/share/kelpa-timer) with its menu launcher and kelpa: link handler, and points an
# open-at-login entry the user turned on at it, through the same routine the updater uses.
# make uninstall-user removes it.
install-user: release
	$(RELEASE)/src/kelpa-timer --install "$$(bash scripts/package.sh $(RELEASE) -)"

# make uninstall-user [PURGE=1]: the installed program removes itself (with PURGE=1 the sign-in,
# settings and web data too). Once it is gone, PURGE=1 has the release program do the rest.
uninstall-user:
	@launcher=$${XDG_DATA_HOME:-$$HOME/.local/share}/kelpa-timer/current/bin/kelpa-timer; \
	if [ -x "$$launcher" ]; then "$$launcher" --uninstall $(if $(filter 1,$(PURGE)),--purge); \
	elif [ "$(PURGE)" != 1 ]; then echo "Kelpa Timer isn't installed for you; nothing to remove"; \
	else { [ -x $(RELEASE)/src/kelpa-timer ] || $(MAKE) --no-print-directory release; } && \
	  $(RELEASE)/src/kelpa-timer --uninstall --purge; fi

clean:
	rm -rf $(BUILD) build-fuzz $(RELEASE)

format:
	bash scripts/format.sh
	cd frontend && npm run --silent format
