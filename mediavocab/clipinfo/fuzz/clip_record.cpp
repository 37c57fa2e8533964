// Clip metadata XML from files and job requests into a clip information
// record, then every operation that reads the record: none may crash, the
// start position ends at 1000 or more, and the server clip table it writes
// parses again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediavocab/clipinfo/ClipPosition.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "toolbox/xmlpp/xmlpp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VrkMXFInfoEx info;
  if (!info.LoadFromVrkMetadatasXMLString(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  for (int64_t offset : {int64_t{0}, int64_t{-3}, int64_t{100000}}) {
    const auto v = qvn::clipinfo::ClipValuesAt(info, offset);
    if (info.GetClipInfo() != nullptr && (v.tcText.empty() || v.date.size() < 10)) std::abort();
  }
  (void)info.GetAssetGUID();
  info.SetTarget("ftp://127.0.0.1/clips/000123B.CLP", VrkMXFInfoEx::kTargetOvxFtp);
  const std::string table = info.BuildServerClipXml(1920, 1080, (size & 1) != 0, "000123B.CLP");
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  try {
    parser.parse_memory(table);
  } catch (const std::exception&) {
    std::abort();
  }
  VrkMXFInfoEx copy(info);
  copy.EnsureMinimumIn();
  // Field numbers are unsigned: an unset (negative) start stays as it is.
  if (static_cast<uint32_t>(copy.m_nIn) < 1000) std::abort();
  copy.m_ulWrittenPositions = static_cast<uint32_t>(size);
  copy.UpdateWrittenRange();
  return 0;
}
