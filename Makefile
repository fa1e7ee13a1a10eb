# make run   installs what is missing, builds and starts Ovelin
# make test  installs what is missing, builds and runs every test
# make bench builds and runs the benchmarks
# SANITIZE=1 builds with AddressSanitizer and UBSan (in build-asan/)

SANITIZE ?= 0
JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),1)
BUILD ?= build-asan
SAN_FLAGS = -DOVELIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD ?= build
SAN_FLAGS = -DOVELIN_SANITIZE=OFF
endif

.PHONY: all deps configure build test run bench format clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja $(SAN_FLAGS)

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(SAN_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@if [ -x $(BUILD)/desktop/Ovelin ]; then exec $(BUILD)/desktop/Ovelin; \
	else echo "The desktop program is not part of this build yet; built: core, importer_ovelin, ovelin-nmhost."; fi

bench: build
	@for b in $$(find $(BUILD) -type f -executable -name 'bench_*' | sort); do echo "== $$b"; $$b || exit 1; done

format:
	@git ls-files '*.h' '*.cpp' | xargs -r clang-format -i

clean:
	rm -rf build build-asan
