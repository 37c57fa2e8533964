#!/bin/sh
# Seeds of the job service's serve fuzzer: the golden requests of the
# service tests as HTTP posts. Run from this folder.
set -e
out=soap_job_serve
for f in ../../tests/golden/jobservice/*.xml; do
  n=$(wc -c < "$f")
  { printf 'POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %s\r\n\r\n' "$n"; cat "$f"; } > "$out/$(basename "$f" .xml).http"
done
