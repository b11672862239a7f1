#!/bin/sh
# Plays a demo sample end to end with the optimised build of the "demo"
# preset: tools/demo.sh flash, or tools/demo.sh program
# Settings the players write go to build/demo/registry, never to the user's.
set -eu
cd "$(dirname "$0")/.."
case "${1:-}" in
  flash | program) ;;
  *)
    echo "usage: tools/demo.sh flash|program" >&2
    exit 2
    ;;
esac
tools/setup.sh
cmake --preset demo
cmake --build --preset demo
mkdir -p build/demo/registry
if [ "$1" = program ]; then
  VLR_REGISTRY_DIR="$PWD/build/demo/registry" \
    exec build/demo/player/vantor-player -f build/demo/samples/demo-exe.qxeexe -l build/demo/demo-program.log \
    hello "two words"
fi
VLR_REGISTRY_DIR="$PWD/build/demo/registry" \
  exec build/demo/tools/demo-player/vantor-player-demo -f build/demo/samples/demo.qxeswf -l build/demo/demo-flash.log
