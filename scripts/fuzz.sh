#!/usr/bin/env bash
# Builds every fuzz driver with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a given time:
#
#   bash scripts/fuzz.sh [SECONDS] [DRIVER...]
#
# SECONDS per driver (default 60). The drivers are the programs of tests/helpers
# that define LLVMFuzzerTestOneInput (kv_fuzz_decoders, kv_fuzz_inflate, kv_fuzz_login, kv_fuzz_import,
# kv_fuzz_zugangsdaten, kv_fuzz_description, kv_fuzz_maskdef, kv_fuzz_rtf,
# kv_fuzz_ini, kv_fuzz_language, kv_fuzz_kvp, kv_fuzz_sendraw, kv_fuzz_formpage,
# ...) and the six image readers (image_bmp, image_gif, image_jpeg, image_png,
# image_icon, image_tiff; tests/printing/image_fuzz.h);
# naming some runs only those. Everything is built in build/fuzz; each driver
# starts from its starting inputs and keeps what it finds in
# build/fuzz/found_<driver>, so a later run goes on from there. The drivers are
# built and run side by side, as many at once as KV_FUZZ_JOBS (default: the
# cores). A crash ends the script with a non-zero exit code once the drivers
# running beside it ended, its input in build/fuzz/crash-...; the number
# of runs per driver is printed at the end.
#
# KV_FUZZ_SEED fixes libFuzzer's seed (the test command sets it, so that a
# short run walks the same inputs on every machine, as far as its time allows);
# without it every run draws its own.
#
# clang refuses -fexec-charset=CP1252: in this build string literals stay UTF-8
# (texts with umlauts differ from the real build's; no driver compares them).
set -euo pipefail
seconds="${1:-60}"
shift || true
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
mkdir -p "$build"

# The compiler without the code page flag.
wrap="$build/clang++-wrap"
cat > "$wrap" <<'EOF'
#!/usr/bin/env bash
args=()
for a in "$@"; do [ "$a" = "-fexec-charset=CP1252" ] || args+=("$a"); done
exec clang++ "${args[@]}"
EOF
chmod +x "$wrap"
launcher=()
if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -gline-tables-only"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=OFF -DKV_UNITY=ON \
    -DCMAKE_CXX_COMPILER="$wrap" -DCMAKE_C_COMPILER=clang "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELEASE="-O1" > "$build/configure.log"
fi
jobs="${KV_FUZZ_JOBS:-$(nproc)}"
seed=()
if [ -n "${KV_FUZZ_SEED:-}" ]; then seed=(-seed="$KV_FUZZ_SEED"); fi
nice -n 5 cmake --build "$build" -j "$jobs" --target kv_printing > "$build/build.log" || {
  tail -40 "$build/build.log"
  exit 1
}

libs=()
for l in readers printing starter dialogs images serverclient tables storage base ui platform; do
  [ -f "$build/src/libkv_$l.a" ] && libs+=("$build/src/libkv_$l.a")
done
syslibs="$(pkg-config --libs Qt6Widgets Qt6PrintSupport libpng libtiff-4 libjpeg libcurl zlib libpcsclite qrcodegencpp) -lcups"
cflags="-std=c++20 -O1 -gline-tables-only -fsanitize=address,undefined -fno-sanitize-recover=undefined \
  -I$root/src -I$root/tests -I$root/tests/helpers $(pkg-config --cflags Qt6Widgets)"

# The image readers: one entry per type, their starting inputs written by the
# image classes themselves.
images=(bmp gif jpeg png icon tiff)
image_type() {
  case "$1" in bmp) echo 0 ;; gif) echo 1 ;; jpeg) echo 2 ;; png) echo 3 ;; icon) echo 4 ;; tiff) echo 5 ;; esac
}
write_image_entry() {
  local type="$1" out="$2"
  cat > "$out" <<EOF
#include "printing/image_fuzz.h"
#include "fuzz_driver.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n)
{
    image_fuzz::Bytes in(d, d + n);
    // PNG inputs get their chunk checksums set, so that mutations reach the decoding.
    if ($type == kImageTypePNG)
        image_fuzz::FixPngChunkChecksums(in);
    return image_fuzz::OneInput($type, in.data(), in.size());
}
namespace fuzz_driver {
std::vector<Bytes> StartInputs()
{
    std::vector<Bytes> out;
    const uint16_t depths[] = {1, 4, 8, 24};
    for (uint16_t bits : depths)
        for (int32_t w : {7, 37}) {
            auto image = image_fuzz::Pattern(w, w / 2 + 2, bits, bits + uint32_t(w));
            Bytes f = image_fuzz::Written(*image, $type);
            if (!f.empty())
                out.push_back(std::move(f));
        }
    return out;
}
}  // namespace fuzz_driver
EOF
}

drivers=()
sources=()
for f in "$root"/tests/helpers/*.cpp; do
  if grep -q 'LLVMFuzzerTestOneInput' "$f"; then
    drivers+=("$(basename "$f" .cpp)")
    sources+=("$f")
  fi
done
for i in "${images[@]}"; do
  write_image_entry "$(image_type "$i")" "$build/image_$i.cpp"
  drivers+=("image_$i")
  sources+=("$build/image_$i.cpp")
done

chosen=("$@")
# One driver: built, its starting inputs written, run for the given time. The
# drivers go side by side, as many at once as KV_FUZZ_JOBS (default: the cores).
one_driver() {
  local d="$1" src="$2" log="$build/run_$1.log"
  # The libFuzzer target; asked through the environment, it first writes its
  # starting inputs (tests/helpers/fuzz_driver.h).
  # shellcheck disable=SC2086
  if ! "$wrap" $cflags -fsanitize=fuzzer -DKV_LIBFUZZER "$src" -o "$build/fuzz_$d" "${libs[@]}" $syslibs -lpthread \
      > "$build/build_$d.log" 2>&1; then
    echo "build" > "$build/status_$d"
    return
  fi
  rm -rf "$build/start_$d"
  mkdir -p "$build/start_$d" "$build/found_$d"
  QT_QPA_PLATFORM=offscreen KV_FUZZ_WRITE_INPUTS="$build/start_$d" "$build/fuzz_$d" > /dev/null 2>&1
  echo "fuzz: $d for $seconds s"
  if ! (cd "$build" && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
        "./fuzz_$d" "${seed[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        "found_$d" "start_$d" > "$log" 2>&1); then
    echo "fault" > "$build/status_$d"
    return
  fi
  echo "ok" > "$build/status_$d"
}

ran=()
for k in "${!drivers[@]}"; do
  d="${drivers[$k]}"
  if [ ${#chosen[@]} -gt 0 ] && [[ ! " ${chosen[*]} " == *" $d "* ]]; then continue; fi
  rm -f "$build/status_$d"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  one_driver "$d" "${sources[$k]}" &
  ran+=("$d")
done
wait

summary=()
status=0
for d in "${ran[@]}"; do
  case "$(cat "$build/status_$d" 2>/dev/null)" in
    ok)
      runs=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$build/run_$d.log" | grep -o '[0-9]*$' || echo "?")
      summary+=("$d: $runs runs in $seconds s") ;;
    build)
      tail -40 "$build/build_$d.log" 2>/dev/null || true
      echo "fuzz: $d did not build"
      status=1 ;;
    *)
      tail -60 "$build/run_$d.log" 2>/dev/null || true
      echo "fuzz: $d found a fault (input in $build/crash-*)"
      status=1 ;;
  esac
done
[ ${#summary[@]} -gt 0 ] && printf 'fuzz: %s\n' "${summary[@]}"
exit $status
