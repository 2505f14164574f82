#!/usr/bin/env bash
# The image readers' coverage-guided libFuzzer targets are built and run by the
# project's one fuzz script (scripts/fuzz.sh, drivers image_bmp, image_gif,
# image_jpeg, image_png, image_icon, image_tiff). This runs one of them:
#   bash tests/printing/fuzz_build.sh TYPE [SECONDS]
# TYPE is the image type number (0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 icon, 5 TIFF);
# the target is build/fuzz/fuzz_image_<name>.
set -euo pipefail
names=(bmp gif jpeg png icon tiff)
type="${1:?image type 0..5}"
[[ "$type" =~ ^[0-5]$ ]] || { echo "image type 0..5" >&2; exit 2; }
exec bash "$(dirname "$0")/../../scripts/fuzz.sh" "${2:-600}" "image_${names[$type]}"
