#!/bin/sh
# Seeds of the job service's serve fuzzer: the golden requests of the
# service tests as HTTP posts. Run from this folder.
set -e
out=soap_job_serve
for f in ../../tests/golden/jobservice/*.xml; do
  n=$(wc -c < "$f")
  { printf 'POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %s\r\n\r\n' "$n"; cat "$f"; } > "$out/$(basename "$f" .xml).http"
done

# A transfer whose job carries both configuration kinds, followed by a log
# job read as an independent element of the body (SOAP 1.1).
body='<?xml version="1.0"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/" xmlns:s="http://www.vrksystems.example/XMLSchema/Quorvane/Services/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:ns2="http://www.vrksystems.example/XMLSchema/Referencing/" xmlns:ns3="http://www.vrksystems.example/XMLSchema/SourceElection/" xmlns:ns4="http://www.vrksystems.example/XMLSchema/ComplexJobConfiguration/" xmlns:vrkmeta="http://www.vrksystems.example/XMLSchema/Metadatas/"><e:Body><s:Transfer><s:job><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime><Configurations><Configuration xsi:type="ns3:SourceElection"><Rules xsi:type="ns3:SequenceOfRules"><Rule xsi:type="ns3:ResolutionRule" description="d" enabled="0"><Item usage="prohibited" value="low"/></Rule><Rule xsi:type="ns3:EssenceRule"><Item value="long GOP"/></Rule><Rule xsi:type="ns3:StorageTypeRule"><Item value="clip"/></Rule></Rules></Configuration><Configuration xsi:type="ns4:ComplexJobConfiguration"><RequiredProcessingAgentName>a</RequiredProcessingAgentName><Parameters><Item><Key>k</Key><Value>v</Value></Item></Parameters></Configuration></Configurations></s:job><s:jobId>1</s:jobId></s:Transfer><x xsi:type="ns2:SaveLogsJob"><Referencings/><Logs><Log><ID>i</ID><Location frameOffset="5"/><Keywords><vrkmeta:Keyword Type="Keyword">k</vrkmeta:Keyword></Keywords><AutomaticKeywords><vrkmeta:UserField Header="h" Type="TEXT" Description="d">t</vrkmeta:UserField></AutomaticKeywords></Log></Logs></x></e:Body></e:Envelope>'
printf 'POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: %s\r\n\r\n%s' "${#body}" "$body" > "$out/configurations-and-log-job.http"
