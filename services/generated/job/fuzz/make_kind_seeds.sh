#!/bin/sh
# Makes the seeds of fuzz_soap_job_kinds from the golden jobs: each golden
# once through its kind's reader ('@' + 2 * kind) and once through the job
# base ('P'), in lax mode.
set -e
here=$(dirname "$0")
golden="$here/../tests/golden"
out="$here/corpus/soap_job_kinds"
mkdir -p "$out"
for f in "$golden"/*.xml; do
  name=$(basename "$f" .xml)
  case "$name" in
    transfer-*) c='@' ;; grab-*) c='B' ;; update) c='D' ;; cancel) c='F' ;;
    delete-media) c='H' ;; move-file) c='J' ;; create-metadata) c='L' ;; reference) c='N' ;;
    *) echo "no kind for $name" >&2; exit 1 ;;
  esac
  { printf '%s' "$c"; cat "$f"; } > "$out/$name.xml"
  { printf 'P'; cat "$f"; } > "$out/$name-base.xml"
done
