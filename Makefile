# The two everyday commands: `make run` builds both programs and shows them working together
# (on a desktop, a nested desktop of its own in a window with the client's view beside it;
# without a display, a private X server with a small desktop that the headless client types
# into), `make test` installs what is missing, builds everything (the Windows cross-build too),
# makes the Debian package and runs every test (the Windows ones under Wine, the package
# installed and run). Built programs land in build/<tree>/bin. `make install` installs the
# Linux programs (PREFIX, default /usr/local; DESTDIR honoured), `make package` makes the
# Debian package and the Windows zip in build/linux/packages and build/win64/packages.
# BUILD_DIR chooses where make run builds.
BUILD_DIR ?= build/linux
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: deps build test run asan win64 win64-test deb package install clean

deps:
	bash scripts/install-deps

build: deps
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

test: build
	ctest --preset linux -j $(JOBS)
	$(MAKE) deb
	bash scripts/test-package build/linux/packages/lumivo_*.deb
	$(MAKE) asan
	$(MAKE) win64-test

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The Windows build: static libraries for mingw once (cached in build/win64-deps), then the
# programs and their tests. `make win64-test` runs the tests under Wine with one wineserver for
# the whole run, on a private X server for the windows. The Windows client's loop test talks to
# the Linux build's headless server (`make test` builds it first; without it that test is
# skipped).
win64: deps
	bash scripts/build-win64-deps build/win64-deps
	cmake --preset win64 -DLUMIVO_LINUX_SERVER=$(CURDIR)/build/linux/bin/LumivoServer
	cmake --build --preset win64 -j $(JOBS)

win64-test: win64
	scripts/wine-session build/win64/wineprefix \
	  scripts/wine-fonts build/win64/wineprefix ctest --preset win64 -j $(JOBS)

# The Debian package lumivo, from the Linux build tree as it is (CPack, Depends from
# dpkg-shlibdeps).
deb: build
	rm -f build/linux/packages/lumivo_*.deb
	cmake --build --preset linux --target package

# The Debian package and the zip of the two Windows programs with their README.
package: deb win64
	rm -f build/win64/packages/lumivo-*.zip
	cmake --build --preset win64 --target package

install: deps
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS) --target LumivoServer LumivoMobile lumivo_man_pages
	DESTDIR="$(DESTDIR)" cmake --install build/linux --prefix "$(PREFIX)"

# The build's output goes to a log that is shown only when the build fails, so that the demo's
# own lines are what a run prints.
run:
	@bash scripts/install-deps
	@mkdir -p $(BUILD_DIR)
	@echo "make run: building in $(BUILD_DIR) (log: $(BUILD_DIR)/run-build.log)"
	@{ cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo && \
	  cmake --build $(BUILD_DIR) -j $(JOBS) --target LumivoServer LumivoMobile lumivo-run-setup; \
	} >$(BUILD_DIR)/run-build.log 2>&1 || \
	  { tail -n 40 $(BUILD_DIR)/run-build.log; echo "make run: the build failed (log: $(BUILD_DIR)/run-build.log)"; exit 1; }
	@BUILD_DIR=$(BUILD_DIR) exec bash scripts/run-demo

clean:
	rm -rf build
