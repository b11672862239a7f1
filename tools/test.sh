#!/usr/bin/env bash
# The one test command: installs what is missing, then configures, builds and
# runs every test under AddressSanitizer and UndefinedBehaviorSanitizer (the
# "ci" workflow preset), and the tests that start threads under
# ThreadSanitizer (the "tsan" workflow preset).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --workflow --preset ci
cmake --workflow --preset tsan
