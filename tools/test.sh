#!/usr/bin/env bash
# The one test command: installs what is missing, then configures, builds and
# runs every test under the sanitizers (the "ci" workflow preset).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --workflow --preset ci
