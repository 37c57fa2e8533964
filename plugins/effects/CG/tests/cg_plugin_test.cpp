// The plug-in as an outside editing host loads it: the object model's
// classes come from its exports, and they work as the linked model does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/effects/CG/model/CCharGen.h"
#include "plugins/effects/CG/tests/CgFixture.h"

namespace {

using namespace cgtest;

TEST(CgPluginExports, TheObjectModelsClassesAreExportedAndWork) {
  void* handle = dlopen(QVN_CG_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  // Constructors, destructors, run-time type data and members of each class.
  for (const char* name :
       {"CreateVideoFx", "_ZN9CAllCGMgr14GetAllCGMgrPtrEv", "_ZTI9CAllCGMgr", "_ZN12CCGContainerC1Ev",
        "_ZN12CCGContainerD1Ev", "_ZTV12CCGContainer", "_ZN12CCGContainer11PreparePlayEiiiiPKciil",
        "_ZN12CCGContainer12BuildAllYUVsEiiiPKcP7KMDatasil", "_ZN12CCGContainer8GetFadesEPdS0_",
        "_ZN8CCharGenC1Ev", "_ZTI8CCharGen", "_ZTI6CEElem", "_ZN10CEElemTYPOC1EPK10CGTYPO_tag", "_ZTI10CEElemTYPO",
        "_ZN9CEElemCHAC1Ej", "_ZTI9CEElemCHA"})
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  // The effect itself stays private.
  EXPECT_EQ(dlsym(handle, "_ZTI7CCG_586"), nullptr);

  using ToXml = int (*)(const unsigned char*, int, char**);
  using GetCharset = int (*)(int);
  const auto toXml = reinterpret_cast<ToXml>(dlsym(handle, "_ZN12CCGContainer6To_XMLEPKhiPPc"));
  const auto charset = reinterpret_cast<GetCharset>(dlsym(handle, "_ZN8CCharGen10GetCharsetEi"));
  ASSERT_NE(toXml, nullptr);
  ASSERT_NE(charset, nullptr);
  Title t;
  t.Format().Id = 42;
  t.Add(Area(60, 60, 400, 160, 1, true)).Add(Typo()).Text("Exported");
  const std::vector<unsigned char> bytes = t.Bytes();
  char* xml = nullptr;
  const int n = toXml(bytes.data(), static_cast<int>(bytes.size()), &xml);
  ASSERT_GT(n, 0);
  const std::string exported(xml, static_cast<size_t>(n));
  delete[] xml;
  EXPECT_EQ(exported, Xml(t));
  EXPECT_NE(exported.find("<Id>42</Id>"), std::string::npos) << exported;
  EXPECT_EQ(charset(1251), CCharGen::GetCharset(1251));
  EXPECT_NE(charset(1251), charset(1252));
  // Kept loaded: unloading would store the statistics.
}

}  // namespace
