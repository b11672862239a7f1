#!/usr/bin/env bash
# Installs the Debian packages the build needs that are missing on this machine.
# A fresh machine already has g++, cmake, GoogleTest/GoogleMock and Google
# Benchmark; the rest below is installed here when absent. clang 14 with its
# linker and resource tools builds the PE32 test images of the Flash host;
# lld (ld.lld) also links the test programs, several times faster than ld.
set -euo pipefail
packages=(ninja-build pkg-config python3 libicu-dev zlib1g-dev libbz2-dev libxml2-dev
          libssl-dev libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev clang-14 lld-14 lld llvm-14)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
