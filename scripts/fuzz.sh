#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer),
# seeds their corpora (MP3 files from the fixture builder for the tag targets, the committed
# fuzz/corpus/TARGET for the others) and runs each target for SECONDS (default 60).
# Fails on the first crash; the input that caused it is left in build/fuzz/artifacts/.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
bash scripts/setup.sh

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRORIROZ_FUZZ=ON -DRORIROZ_GUI=OFF -DRORIROZ_TESTS=OFF -DRORIROZ_BENCH=OFF >/dev/null

targets=()
text_targets="fuzz_ini fuzz_lang fuzz_formula fuzz_freedb"
for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build" -j "$(nproc)" --target make_seeds "${targets[@]}"

"$build/fuzz/make_seeds" "$build/seeds"
mkdir -p "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  # The targets that read MP3 files start from the fixture builder's; inputs that once
  # failed are committed beside the text targets' own seeds.
  case " $text_targets " in *" $t "*) ;; *) cp -n "$build"/seeds/* "$corpus"/ ;; esac
  if [ -d "fuzz/corpus/$t" ]; then cp -n "fuzz/corpus/$t"/* "$corpus"/; fi
  echo "fuzz.sh: $t for $seconds s" >&2
  start=$(date +%s)
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
      "$corpus" 2>"$build/$t.log"; then
    tail -n 60 "$build/$t.log" >&2
    echo "fuzz.sh: $t FAILED after $(($(date +%s) - start)) s; see $build/$t.log" >&2
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$' || true)
  echo "fuzz.sh: $t ran clean for $(($(date +%s) - start)) s (${runs:-?} inputs)" >&2
done
