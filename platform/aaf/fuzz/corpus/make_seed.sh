#!/usr/bin/env bash
# Writes the seed image of the read_image target: a new file with two mobs,
# as the platform_aaf tests save it (run from a build that has the tests).
set -euo pipefail
build="${1:?usage: make_seed.sh BUILD_DIR}"
QVN_AAF_SEED_OUT="$(dirname "$0")/read_image/two_mobs.aaf" \
  "$build/platform/aaf/tests/platform_aaf_tests" --gtest_filter=AafFile.NewFileIsACompoundDocumentOfTheAafKindWithItsIdentification
