#!/usr/bin/env bash
# Text recognition beside the tesseract command-line tool on the same PNGs: English, LSTM engine (--oem 1),
# automatic page segmentation (--psm 3), 70 dpi, one thread on both sides. Prints the CLI's time per run,
# our warm and cold times (Google Benchmark), and whether both read the same text up to whitespace.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/bench"
fixtures="$root/tests/fixtures/KPRecognition"
export OMP_THREAD_LIMIT=1

command -v tesseract >/dev/null || { echo "tesseract is missing: apt-get install tesseract-ocr" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKP_BUILD_TESTS=OFF -DKP_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target RecognitionBench >/dev/null
bench="$build/bench/KPRecognition/RecognitionBench"

squash() { tr -s ' \n\t\r\f' ' ' | sed 's/^ //; s/ $//'; }

for name in lines columns; do
    png="$fixtures/$name.png"
    cli=(tesseract "$png" - -l eng --oem 1 --psm 3 --dpi 70)
    if [[ "$("${cli[@]}" 2>/dev/null | squash)" == "$("$bench" --print "$png" | squash)" ]]; then
        echo "$name.png: same text as the CLI"
    else
        echo "$name.png: TEXT DIFFERS"; diff <("${cli[@]}" 2>/dev/null) <("$bench" --print "$png") || true
    fi
    if command -v hyperfine >/dev/null; then
        hyperfine --warmup 2 --runs 15 --style basic "${cli[*]} >/dev/null 2>&1" | sed -n '1,3p'
    else
        start=$(date +%s%N)
        for _ in $(seq 10); do "${cli[@]}" >/dev/null 2>&1; done
        echo "  CLI: $(( ($(date +%s%N) - start) / 10000000 )) ms per run (10 runs)"
    fi
done
"$bench" --benchmark_min_time=1 "$@"
