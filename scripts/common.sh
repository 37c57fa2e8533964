# Sourced by the other scripts: installs what is missing and builds a preset.
set -euo pipefail
QVN_TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$QVN_TOP"
# ccache: paths relative to the checkout and no build folder in the hash, so a
# fresh clone in any folder reuses what an earlier build of the same sources
# compiled; room for the default, sanitizer and fuzz builds together (all three
# take about 9 GB).
export CCACHE_BASEDIR="$QVN_TOP" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"

qvn_setup() {
  bash "$QVN_TOP/scripts/install-deps.sh"
}

# qvn_build PRESET [targets...]
qvn_build() {
  local preset="$1"; shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -- "$@"
}
