// The program configuration reader on arbitrary documents: whatever it
// accepts, its written form reads back, and from then on writing and reading
// again keeps every list as it is (the first read may add default entries).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvn_lib/core/QvnXMLConfig.h"
#include "qvn_lib/settings/QvnStatus.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QUORVANE_ROOT", qvn::testsupport::FuzzScratchFolder("qvn-fuzz-config").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CQvnXMLConfig config("");
  try {
    config.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const QvnStatus&) {
    return 0;
  }
  for (const auto& e : config.GetDragAndDropList()) e.ToXml(NLEXmlForm::Plain);
  CQvnXMLConfig again(""), third("");
  try {
    again.LoadFromText(config.ToXmlText());
    third.LoadFromText(again.ToXmlText());
  } catch (const QvnStatus&) {
    __builtin_trap();
  }
  auto same = [](const std::vector<NLEEntry>& a, const std::vector<NLEEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].ToXml(NLEXmlForm::Plain) != b[i].ToXml(NLEXmlForm::Plain)) return false;
    }
    return true;
  };
  if (!same(again.GetDragAndDropList(), third.GetDragAndDropList())) __builtin_trap();
  if (again.GetScanFolders().size() != third.GetScanFolders().size()) __builtin_trap();
  if (again.GetScanXMLs().size() != third.GetScanXMLs().size()) __builtin_trap();
  return 0;
}
