#!/usr/bin/env bash
# Text recognition beside the tesseract command-line tool on the same PNGs: English, LSTM engine (--oem 1),
# automatic page segmentation (--psm 3), 70 dpi, OpenMP limited to one thread on both sides.
#
# For every fixture with its true text (<name>.txt, in reading order) it prints the character error rate
# of the tool's text and of ours, both against that true text: the tool can read across columns as well, so
# agreeing with it proves nothing. Then, in rounds that take turns, the tool's time per run on the
# 1440 × 900 page of prose beside our warm and cold times on the same page (Google Benchmark), their ratios
# per round and the median round; last, barcode detection with its tiles beside one pass of the reader.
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

# Scored twice: as running text (white space between words is one space) and line by line, where line
# breaks and indentation count as characters, as they do in a code listing.
printf '%-22s %10s %10s %12s %12s\n' "fixture" "CLI CER" "our CER" "CLI lines" "our lines"
for expected in "$fixtures"/*.txt; do
    name="$(basename "$expected" .txt)"
    png="$fixtures/$name.png"
    cli "$png" >"$work/cli.txt"
    "$bench" --print "$png" 2>/dev/null >"$work/ours.txt"
    printf '%-22s %10s %10s %12s %12s\n' "$name" "$("$bench" --score "$expected" "$work/cli.txt")" \
        "$("$bench" --score "$expected" "$work/ours.txt")" \
        "$("$bench" --score-lines "$expected" "$work/cli.txt")" \
        "$("$bench" --score-lines "$expected" "$work/ours.txt")"
done

# Timing on a shared machine: the load changes by the minute, so the tool and our recogniser take turns, a
# few runs each per round, and every round gives its own ratios; the median of the rounds is the result.
page="$fixtures/prose-page.png"
rounds=5
cliRuns=3
printf '%-6s %10s %10s %10s %8s %8s\n' "round" "CLI ms" "warm ms" "cold ms" "warm ×" "cold ×"
for round in $(seq "$rounds"); do
    start=$(date +%s%N)
    for _ in $(seq "$cliRuns"); do cli "$page" >/dev/null; done
    cliMs=$(( ($(date +%s%N) - start) / 1000000 / cliRuns ))
    "$bench" --benchmark_filter='^recognize(Warm|Cold)/prosePage$' --benchmark_min_time=1 \
        --benchmark_format=csv 2>/dev/null >"$work/round.csv"
    warmMs=$(awk -F, '$1 == "\"recognizeWarm/prosePage\"" { print $3 }' "$work/round.csv")
    coldMs=$(awk -F, '$1 == "\"recognizeCold/prosePage\"" { print $3 }' "$work/round.csv")
    awk -v r="$round" -v t="$cliMs" -v w="$warmMs" -v c="$coldMs" \
        'BEGIN { printf "%-6s %10d %10.0f %10.0f %8.2f %8.2f\n", r, t, w, c, w / t, c / t }' | tee -a "$work/rounds.txt"
done
sort -n -k5 "$work/rounds.txt" | awk -v n="$rounds" 'NR == int((n + 1) / 2) { printf "prose page, median round: warm %.2f × the CLI\n", $5 }'
sort -n -k6 "$work/rounds.txt" | awk -v n="$rounds" 'NR == int((n + 1) / 2) { printf "prose page, median round: cold %.2f × the CLI\n", $6 }'

"$bench" --benchmark_filter='^(barcodes|barcodesSinglePass)' --benchmark_min_time=2 --benchmark_format=console "$@" |
    tee "$work/bench.txt"
single=$(awk '$1 == "barcodesSinglePass" { print $2 }' "$work/bench.txt")
tiled=$(awk '$1 == "barcodes/screenshotWithoutCode" { print $2 }' "$work/bench.txt")
if [[ -n "$single" && -n "$tiled" ]]; then
    awk -v s="$single" -v t="$tiled" \
        'BEGIN { printf "codes on 2880 × 1800 without a code: %.2f × one pass over the page\n", t / s }'
fi
