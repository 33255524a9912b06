# The two set-up commands: `make run` plays a local game, `make test` builds and runs every test.
.PHONY: run test build deps clean

deps:
	@sh scripts/install-deps.sh

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

# A local game in a scratch game directory (run/) that holds the door and its files.
run: build
	@mkdir -p run
	@cp build/zando run/zando
	@for f in dist/zando.INS dist/ZANDO.CFG; do [ -f "$$f" ] && [ ! -f "run/$${f##*/}" ] && cp "$$f" run/ || true; done
	@cd run && ./zando

test: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

clean:
	rm -rf build build-asan run
