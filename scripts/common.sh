# Sourced by the other scripts: installs what is missing and builds a preset.
set -euo pipefail
QVN_TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$QVN_TOP"

qvn_setup() {
  bash "$QVN_TOP/scripts/install-deps.sh"
}

# qvn_build PRESET [targets...]
qvn_build() {
  local preset="$1"; shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -- "$@"
}
