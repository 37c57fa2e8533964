#!/usr/bin/env bash
# Installs what is missing, builds the main program and everything it starts or
# opens (the target quorvane_runtime: the program, qvnreg, amthost, the media
# tool and every plug-in; no test, benchmark or simulator), writes the installation values of a
# single machine into the data root's hives (only those still missing: a
# value a site set stays as it is) and runs the program headless.
#
#   QVN_JOBS       build jobs (default: the number of processors)
#   QUORVANE_ROOT  the data root (default /var/lib/quorvane for root, else ~/.quorvane)
# Arguments are passed to the program after "NoGUI" (for example DnD).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qvn_setup
qvn_build default -j "${QVN_JOBS:-$(nproc)}" quorvane_runtime
bin="$QVN_TOP/build/default/qvn_lib"
"$bin/qvnreg" import --keep-existing "$bin/Quorvane-install.reg"
exec "$bin/Quorvane" NoGUI "$@"
