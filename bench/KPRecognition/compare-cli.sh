#!/usr/bin/env bash
# Text recognition beside the tesseract command-line tool on the same PNGs: English, LSTM engine (--oem 1),
# automatic page segmentation (--psm 3), 70 dpi, OpenMP limited to one thread on both sides.
#
# For every fixture with its true text (<name>.txt, in reading order) it prints the character error rate
# of the tool's text and of ours, both against that true text: the tool can read across columns as well, so
# agreeing with it proves nothing. Then the tool's time per run on the 1440 × 900 page of prose, our warm
# and cold times on the same page (Google Benchmark), and their ratio.
#
# Needs the command-line tool, which the tests do not: apt-get install tesseract-ocr
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/bench"
fixtures="$root/tests/fixtures/KPRecognition"
export OMP_THREAD_LIMIT=1

command -v tesseract >/dev/null || { echo "tesseract is missing: apt-get install tesseract-ocr" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKP_BUILD_TESTS=OFF -DKP_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target RecognitionBench >/dev/null
bench="$build/bench/KPRecognition/RecognitionBench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cli() { tesseract "$1" - -l eng --oem 1 --psm 3 --dpi 70 2>/dev/null; }

printf '%-22s %10s %10s\n' "fixture" "CLI CER" "our CER"
for expected in "$fixtures"/*.txt; do
    name="$(basename "$expected" .txt)"
    png="$fixtures/$name.png"
    cli "$png" >"$work/cli.txt"
    "$bench" --print "$png" 2>/dev/null >"$work/ours.txt"
    printf '%-22s %10s %10s\n' "$name" "$("$bench" --score "$expected" "$work/cli.txt")" \
        "$("$bench" --score "$expected" "$work/ours.txt")"
done

page="$fixtures/prose-page.png"
runs=10
start=$(date +%s%N)
for _ in $(seq "$runs"); do cli "$page" >/dev/null; done
cliMs=$(( ($(date +%s%N) - start) / 1000000 / runs ))
echo "CLI on prose-page.png: $cliMs ms per run ($runs runs)"

"$bench" --benchmark_min_time=2 --benchmark_format=console "$@" | tee "$work/bench.txt"
warmMs=$(awk '$1 == "recognizeWarm/prosePage" { print $2 }' "$work/bench.txt")
coldMs=$(awk '$1 == "recognizeCold/prosePage" { print $2 }' "$work/bench.txt")
if [[ -n "$warmMs" && -n "$coldMs" ]]; then
    awk -v w="$warmMs" -v c="$coldMs" -v t="$cliMs" \
        'BEGIN { printf "prose page: warm %.2f × the CLI, cold %.2f × the CLI\n", w / t, c / t }'
fi
single=$(awk '$1 == "barcodesSinglePass" { print $2 }' "$work/bench.txt")
tiled=$(awk '$1 == "barcodes/screenshotWithoutCode" { print $2 }' "$work/bench.txt")
if [[ -n "$single" && -n "$tiled" ]]; then
    awk -v s="$single" -v t="$tiled" \
        'BEGIN { printf "codes on 2880 × 1800 without a code: %.2f × one pass over the page\n", t / s }'
fi
