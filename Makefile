# Quillo — build, run and test.
#   make run    install dependencies, build the app against the local cloud and
#               phone-capture services (build/run), start both and the app;
#               PHONE=1 lets a phone on the same network scan the codes
#   make test   install dependencies, build, run every test suite
#   make build  build only (interface into ui/dist, executable at build/quillo)
#   make bench  run the benchmarks (prints figures, never fails on them)
#   make cloud  start the reference cloud service with its demo organization
#   make fuzz   fuzz the shell core's parsers, FUZZ_SECONDS (default 60) per target
#   make install   install the app, its desktop entry, icons and metainfo
#                  (PREFIX, default /usr/local; DESTDIR for staging)

BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

FUZZ_SECONDS ?= 60
PHONE ?=

.PHONY: all deps build ui shell run test bench cloud fuzz clean install

all: build

deps:
	./scripts/install-deps.sh

ui:
	npm run build:ui

# Settings come from build-settings.json, QUILLO_<NAME> variables and CMAKE_FLAGS,
# as the interface's do; none is kept from an earlier configure.
BUILD_SETTINGS = VERSION APP_IDENTIFIER SERVER_URL CAPTURE_URL UPDATE_URL UPDATE_PUBKEY LOG_LEVEL

shell:
	cmake -S shell -B build/cmake -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		$(foreach s,$(BUILD_SETTINGS),-UQUILLO_$(s)) $(CMAKE_FLAGS)
	cmake --build build/cmake

build: ui shell

# Its own build folder and settings: the packager's build never sees its addresses.
run: deps
	./scripts/run.sh --build
	PHONE=$(PHONE) ./scripts/run.sh

test: deps build
	./scripts/test.sh

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/cmake --prefix "$(PREFIX)"

bench: build
	./bench/run.sh

cloud: deps
	npm run cloud

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz.sh

clean:
	rm -rf build ui/dist
