#!/bin/sh
# Seeds of the job operations fuzzer: requests of job_operations_src/ as HTTP
# posts (the service's golden requests are copied from soap_job_serve/).
# Run from this folder.
set -e
out=job_operations
for f in job_operations_src/*.xml; do
  n=$(wc -c < "$f")
  { printf 'POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %s\r\n\r\n' "$n"; cat "$f"; } > "$out/$(basename "$f" .xml).http"
done
