#!/usr/bin/env bash
# Runs one fuzz target of the fuzz preset's build:
#   tools/fuzz.sh <folder>/<name> [seconds] [extra libFuzzer flags...]
#   tools/fuzz.sh dbengine/codecs/decompress 600
# The target's limits (per-input time, memory) come from
# fuzz/<folder>/<name>_fuzzer.options, one libFuzzer flag a line; new inputs go
# to build/fuzz/work/<folder>/<name>/ (the checked-in corpus only seeds the
# run), findings to build/fuzz/findings/<folder>/<name>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: tools/fuzz.sh <folder>/<name> [seconds] [flags...]}
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))
folder=$(dirname "$target")
name=$(basename "$target")
binary="$root/build/fuzz/fuzz/$folder/${name}_fuzzer"
[ -x "$binary" ] || { echo "no $binary: cmake --preset fuzz && cmake --build --preset fuzz" >&2; exit 2; }

flags=(-timeout=10 -rss_limit_mb=1024)
options="$root/fuzz/$folder/${name}_fuzzer.options"
if [ -f "$options" ]; then
  while read -r line; do
    line=${line%%#*}
    [ -n "${line// }" ] && flags+=("$line")
  done < "$options"
fi
work="$root/build/fuzz/work/$folder/$name"
findings="$root/build/fuzz/findings/$folder/$name"
mkdir -p "$work" "$findings"
exec "$binary" "${flags[@]}" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$findings/" "$@" "$work" "$root/fuzz/$folder/corpus/$name"
