# make run: set up, build and start the program against the local service.
# make test: set up, build and pass every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DKELPA_WERROR=ON
endif

.PHONY: setup build test run fuzz bench clean format

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	bash scripts/run.sh $(BUILD)

fuzz: setup
	CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DKELPA_FUZZ=ON -DKELPA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS)
	bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

bench: build
	bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-fuzz

format:
	bash scripts/format.sh
