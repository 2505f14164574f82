#!/usr/bin/env bash
# Builds a coverage-guided libFuzzer target of one image reader with clang, by hand:
#   bash tests/printing/fuzz_build.sh TYPE OUTPUT
# TYPE is the image type number (0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 icon, 5 TIFF). The
# libraries are built once in build/fuzz with clang's sanitizers and coverage; the
# seeds come from the test program (see tests/printing/image_fuzz.h):
#   KV_IMAGE_FUZZ_SEEDS=/tmp/seeds build/test/tests/test_printing --gtest_filter=ImageFuzz.WriteSeeds
#   /tmp/fuzz_gif -max_total_time=600 /tmp/corpus_gif /tmp/seeds/1
set -euo pipefail
type="$1"
out="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/fuzz"
mkdir -p "$build"
# clang has no CP1252 execution character set; the image code has no literals
# beyond ASCII, so the flag is dropped for this build.
wrap="$build/clang++-wrap"
cat > "$wrap" <<'EOF'
#!/usr/bin/env bash
args=()
for a in "$@"; do [ "$a" = "-fexec-charset=CP1252" ] || args+=("$a"); done
exec clang++ "${args[@]}"
EOF
chmod +x "$wrap"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$wrap" -DCMAKE_C_COMPILER=clang -DKV_TESTS=OFF -DKV_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
fi
nice -n 5 cmake --build "$build" --target kv_printing
entry="$build/entry_$type.cpp"
# PNG inputs get their chunk checksums set, so that mutations reach the decoding.
printf '#include "printing/image_fuzz.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n)
{
    image_fuzz::Bytes in(d, d + n);
    if (%d == kImageTypePNG)
        image_fuzz::FixPngChunkChecksums(in);
    return image_fuzz::OneInput(%d, in.data(), in.size());
}
' "$type" "$type" > "$entry"
libs=()
for l in printing dialogs serverclient tables storage base ui platform; do
  # Libraries whose sources are still to come are headers only.
  if [ -f "$build/src/libkv_$l.a" ]; then libs+=("$build/src/libkv_$l.a"); fi
done
"$wrap" -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -I"$root/src" -I"$root/tests" \
  $(pkg-config --cflags Qt6Widgets) "$entry" -o "$out" "${libs[@]}" \
  $(pkg-config --libs Qt6Widgets Qt6Network libpng libtiff-4 libjpeg libcurl zlib) -lpthread
echo "built $out"
