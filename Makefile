# The two set-up commands: `make run` plays a local game, `make test` builds and runs every test.
# Each installs what it needs first (scripts/install-deps.sh): the door itself needs only the
# compiler, cmake, ninja, pkg-config and ncurses; the tests add their libraries and tools.
.PHONY: run test build deps test-deps clean

deps:
	@sh scripts/install-deps.sh build

test-deps:
	@sh scripts/install-deps.sh test

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

# A local game in a scratch game directory (run/) that holds the door and its files.
run: build
	@mkdir -p run
	@cp build/zando run/zando
	@for f in dist/zando.INS dist/ZANDO.CFG; do [ -f "$$f" ] && [ ! -f "run/$${f##*/}" ] && cp "$$f" run/ || true; done
	@cd run && ./zando

# The unit tests run under AddressSanitizer and UndefinedBehaviorSanitizer; the end-to-end tests
# run the release door as `cmake --install` lays it out (built alongside, in build-asan/).
test: test-deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

clean:
	rm -rf build build-asan run
