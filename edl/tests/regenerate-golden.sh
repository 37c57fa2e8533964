#!/bin/sh
# Rewrites edl/tests/golden/*.xml from the corpus with the current writer.
# Review the diff before committing: the goldens are the expected output.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
cmake --build --preset default --target edl_tests -j8 >/dev/null
QVN_REGENERATE_GOLDEN=1 build/default/edl/tests/edl_tests --gtest_filter='Edl/Corpus.StrictOutputEqualsGoldenAndIsAFixedPoint/*' || true
git -C "$top" diff --stat -- edl/tests/golden
