#!/usr/bin/env python3
"""Writes the job service's golden requests: one SOAP 1.1 and one SOAP 1.2
envelope per operation, each carrying a golden job of the operation's kind
(from services/generated/job/tests/golden) under a prefix of its own.
Run from this folder; the output is committed."""
import os
import re

JOBS = os.path.join(os.path.dirname(__file__), "..", "..", "..", "generated", "job", "tests", "golden")
SERVICES = "http://www.vrksystems.example/XMLSchema/Quorvane/Services/"
ENVELOPES = {
    "soap11": "http://schemas.xmlsoap.org/soap/envelope/",
    "soap12": "http://www.w3.org/2003/05/soap-envelope",
}
# operation, golden job, prefix of the services namespace, jobId, extra children
OPS = [
    ("Transfer", "transfer-files.xml", "qs", "4242", "<{p}:maxRunningDestinations>3</{p}:maxRunningDestinations>"
     "<{p}:maxTranscodingDestinations>2</{p}:maxTranscodingDestinations>"),
    ("Grab", "grab-single.xml", "svc", "-17", ""),
    ("Update", "update.xml", "qvnservices", "9223372036854775807", ""),
    ("Cancel", "cancel.xml", "a", "1", ""),
    ("DeleteMedia", "delete-media.xml", "b", "2", ""),
    ("MoveFile", "move-file.xml", "c", "3", ""),
    ("CreateMetadata", "create-metadata.xml", "d", "4", ""),
    ("Reference", "reference.xml", "e", "5", ""),
]


def request(op, job_file, p, job_id, extra, env_ns, with_header):
    job = open(os.path.join(JOBS, job_file), encoding="utf-8").read().strip()
    job = re.sub(r"^<job ", "<%s:job " % p, job)
    job = re.sub(r"</job>$", "</%s:job>" % p, job)
    header = "<env:Header/>" if with_header else ""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<env:Envelope xmlns:env="%s">%s<env:Body>\n'
            '<%s:%s xmlns:%s="%s">\n%s\n<%s:jobId> %s </%s:jobId>%s</%s:%s>\n'
            '</env:Body></env:Envelope>\n') % (
        env_ns, header, p, op, p, SERVICES, job, p, job_id, p, extra.format(p=p), p, op)


for i, (op, job_file, p, job_id, extra) in enumerate(OPS):
    for version, env_ns in ENVELOPES.items():
        # Every other request carries a SOAP header, in each version.
        with_header = (i % 2 == 0) == (version == "soap11")
        with open("%s-%s.xml" % (op, version), "w", encoding="utf-8") as f:
            f.write(request(op, job_file, p, job_id, extra, env_ns, with_header))
