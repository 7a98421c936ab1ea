# The two everyday commands: `make run` builds both programs and shows them working together
# (their windows on the current display; without a display, a private X server with a small
# desktop that the headless client types into), `make test` installs what is missing, builds
# everything and runs every test. BUILD_DIR chooses where make run builds.
BUILD_DIR ?= build/linux
JOBS ?= $(shell nproc)

.PHONY: deps build test run asan clean

deps:
	bash scripts/install-deps

build: deps
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

test: build
	ctest --preset linux -j $(JOBS)
	$(MAKE) asan

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

run: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS) --target LumivoServer LumivoMobile lumivo-run-setup
	BUILD_DIR=$(BUILD_DIR) bash scripts/run-demo

clean:
	rm -rf build
