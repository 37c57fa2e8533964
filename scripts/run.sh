#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main program on
# its embedded default configuration.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qvn_setup
qvn_build default
main="$QVN_TOP/build/default/qvn_lib/Quorvane"
if [ -x "$main" ]; then
  exec "$main" NoGUI
fi
echo "The main program (Quorvane) is not built yet: every library and tool was built under build/default."
