# Quillo — build, run and test.
#   make run    install dependencies, build, start the app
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

.PHONY: all deps build ui shell run test bench cloud fuzz clean install

all: build

deps:
	./scripts/install-deps.sh

ui:
	npm run build:ui

shell:
	cmake -S shell -B build/cmake -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build build/cmake

build: ui shell

run: deps build
	./build/quillo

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
