#!/bin/sh
# Rewrites edl/metadata/tests/golden/*.xml with the current writer. The goldens
# are hand-written in the written form; review the diff before committing.
set -e
top=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$top"
cmake --build --preset default --target clipmetadata_tests -j8 >/dev/null
QVN_REGENERATE_GOLDEN=1 build/default/edl/metadata/tests/clipmetadata_tests --gtest_filter='ClipMetadata/Golden.StrictReadWritesItBackByteForByte/*' || true
git -C "$top" diff --stat -- edl/metadata/tests/golden
