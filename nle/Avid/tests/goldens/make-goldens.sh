#!/bin/sh
# Rebuilds the AAF writer's goldens in this directory from the generator:
#   nle/Avid/tests/goldens/make-goldens.sh [build dir]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../../build/default}
cmake --build "$build" --target nle_aafwriter_goldens -- -j 4
"$build/nle/Avid/tests/nle_aafwriter_goldens" "$here"
ls -l "$here"/*.aaf "$here"/*.dump
# The files also seed the image reader's fuzz target.
for f in generator_clip generator_clip_mobs generator_timeline clip_amended; do
  cp "$here/$f.aaf" "$here/../../../../platform/aaf/fuzz/corpus/read_image/$f.aaf"
done
