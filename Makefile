# The two everyday commands: `make run` starts a headless server on the stored settings,
# `make test` installs what is missing, builds everything and runs every test.
BUILD_DIR ?= build/linux
JOBS ?= $(shell nproc)
SCREEN ?= $(CURDIR)/resources/demo-screen.png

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

run: build
	$(BUILD_DIR)/server/linux/LumivoServer --headless --screen $(SCREEN)

clean:
	rm -rf build
