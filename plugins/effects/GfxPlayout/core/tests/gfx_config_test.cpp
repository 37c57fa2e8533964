/*
 * Checks how the effect's parameter object is turned into XML and back. The tests feed text to
 * ReadFromXML, look at the getters, and parse what SaveToXML wrote, so they compare elements and
 * not layout. A successful read starts from defaults and drops a width set earlier, while a save
 * fills in a missing cache refId and keeps it in the object. Later tests copy the record between
 * objects and derive the cache file's name and location from it.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/core/GfxPlayoutConfig.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

using namespace mmeVideoFx::Orad::Mme;
using mmeVideoFx::Orad::Mme::Internal::CGfxPlayoutConfig;

namespace {

// The element names under the root of a saved parameter string, in order,
// with their texts ("cache/refId" for the nested one).
std::string Outline(const std::string& xml) {
  MSXMLWrapper2::CXml doc;
  EXPECT_TRUE(doc.LoadXml(xml.c_str())) << xml;
  auto root = doc.GetRootNode();
  std::string out = root->GetNodeName() + ":";
  auto children = root->GetChildNodes();
  for (std::size_t i = 0; i < children->GetLength(); ++i) {
    auto child = children->GetItem(i);
    out += " " + child->GetNodeName();
    // Only names are taken from inside cache, because a generated refId differs from run to run. A
    // cache with refId and path comes out as "cache/refId/path".
    if (child->GetNodeName() == "cache") {
      auto grand = child->GetChildNodes();
      for (std::size_t j = 0; j < grand->GetLength(); ++j) out += "/" + grand->GetItem(j)->GetNodeName();
    } else {
      out += "=" + child->GetText();
    }
  }
  return out;
}

std::string RefIdOf(const std::string& xml) {
  MSXMLWrapper2::CXml doc;
  EXPECT_TRUE(doc.LoadXml(xml.c_str()));
  return doc.SelectSingleNode("/config/cache/refId")->GetText();
}

// A new object has no refId; the first save creates one and stores it in the object. If each save
// made its own, the cache file name built from it would change with every save.
TEST(GfxPlayoutConfig, NewObjectSavesOnlyAFreshGuidThatItKeeps) {
  CGfxPlayoutConfig config;
  const std::string first = config.SaveToXML();
  EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << first;
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(first.back())));
  EXPECT_EQ(Outline(first), "config: cache/refId");
  const std::string guid = RefIdOf(first);
  EXPECT_TRUE(IsGuidText(guid)) << guid;
  for (char c : guid) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << guid;
  EXPECT_EQ(config.GetCacheRefId(), guid);
  EXPECT_EQ(RefIdOf(config.SaveToXML()), guid);

  config.ResetRefId();
  const std::string renewed = RefIdOf(config.SaveToXML());
  EXPECT_TRUE(IsGuidText(renewed));
  EXPECT_NE(renewed, guid);
  EXPECT_NE(RefIdOf(CGfxPlayoutConfig().SaveToXML()), guid);
}

TEST(GfxPlayoutConfig, ReadsTheParameterXmlOfHostsAndOldFiles) {
  struct Case {
    const char* what;
    const char* xml;
    // 0, 1 and 2 are taken as they are; 3, -1 and text that is no number end as -1, which is also
    // the value when the element is absent.
    int mode;
    const char* pageId;
    // Counts only together with a page id, so 5000 on its own reads as 0. The text is read as a
    // whole number up to the first other character: 1234.9 gives 1234, and 1.23457e+006 gives 1.
    double duration;
    const char* refId;
    const char* path;
  } cases[] = {
      {"duration without page id", "<config><effectDuration>5000</effectDuration></config>", -1, "", 0, "",
       "C:\\temp\\"},
      {"old exponent form", "<config><pageId>P</pageId><effectDuration>1.23457e+006</effectDuration></config>", -1,
       "P", 1, "", "C:\\temp\\"},
      {"fraction", "<config><pageId>P</pageId><effectDuration>1234.9</effectDuration></config>", -1, "P", 1234, "",
       "C:\\temp\\"},
      {"empty cache path", "<config><cache><refId>R</refId><path/></cache></config>", -1, "", 0, "R", "C:\\temp\\"},
      {"cache path", "<config><cache><path>D:\\kf\\</path></cache></config>", -1, "", 0, "", "D:\\kf\\"},
      {"mode 3", "<config><app_mode>3</app_mode></config>", -1, "", 0, "", "C:\\temp\\"},
      {"mode -1", "<config><app_mode>-1</app_mode></config>", -1, "", 0, "", "C:\\temp\\"},
      {"mode text", "<config><app_mode>abc</app_mode></config>", -1, "", 0, "", "C:\\temp\\"},
      {"EDL reader", "<config><app_mode>1</app_mode><pageId>4711</pageId></config>", 1, "4711", 0, "", "C:\\temp\\"},
      {"playlist's inserted mode",
       "<config><cache><refId>R</refId><path>C:\\c\\</path></cache><pageId>9</pageId>"
       "<effectDuration>5000</effectDuration><app_mode>2</app_mode></config>",
       2, "9", 5000, "R", "C:\\c\\"},
      {"first config below another root", "<list><config><app_mode>0</app_mode></config><config/></list>", 0, "", 0,
       "", "C:\\temp\\"},
  };
  for (const auto& c : cases) {
    CGfxPlayoutConfig config;
    // Must differ from the default of 352, or the width check below could not tell a reset from an
    // untouched value.
    config.SetVideoWidth(1920);
    config.ReadFromXML(c.xml);
    EXPECT_EQ(config.GetApplicationMode(), c.mode) << c.what;
    EXPECT_EQ(config.GetPageId(), c.pageId) << c.what;
    EXPECT_EQ(config.GetDuration(), c.duration) << c.what;
    EXPECT_EQ(config.GetCacheRefId(), c.refId) << c.what;
    EXPECT_EQ(config.GetCachePath(), c.path) << c.what;
    EXPECT_EQ(config.GetVideoWidth(), 352) << c.what;  // reset by every read
  }
}

// Mode 3 reads as undefined and so leaves no app_mode element. The duration needs plain digits:
// 1234567 written as 1.23457e+006 would be read back as 1.
TEST(GfxPlayoutConfig, SavesTheDurationAsWholeMillisecondsAndOmitsAnUndefinedMode) {
  CGfxPlayoutConfig config;
  config.ReadFromXML("<config><app_mode>3</app_mode><pageId>P1</pageId></config>");
  config.SetDuration(1234567.0);
  const std::string saved = config.SaveToXML();
  EXPECT_EQ(Outline(saved), "config: cache/refId pageId=P1 effectDuration=1234567");

  CGfxPlayoutConfig again;
  again.ReadFromXML(saved.c_str());
  EXPECT_EQ(again.GetDuration(), 1234567.0);
  EXPECT_EQ(again.GetCacheRefId(), config.GetCacheRefId());

  again.SetApplicationMode(AppModePlayout);
  EXPECT_EQ(Outline(again.SaveToXML()).rfind("config: app_mode=2 cache/refId pageId=P1", 0), 0u);
}

// The XML carries UTF-8 while the object holds one byte for this character: C3 A9 in the text
// becomes E9 in memory and must be written as C3 A9 again.
TEST(GfxPlayoutConfig, PageIdOfTheAnsiCodePageRoundTrips) {
  CGfxPlayoutConfig config;
  config.ReadFromXML("<config><pageId>Caf\xC3\xA9</pageId></config>");
  EXPECT_EQ(config.GetPageId(), "Caf\xE9");
  const std::string saved = config.SaveToXML();
  EXPECT_NE(saved.find("<pageId>Caf\xC3\xA9</pageId>"), std::string::npos) << saved;
}

// A refused read still changes the object: the page id stays "kept", but the mode, 2 after the
// first read, is back at undefined.
TEST(GfxPlayoutConfig, RefusesTextThatIsNotItsXmlAndKeepsThePageId) {
  struct Case {
    const char* xml;
    const char* error;
  } cases[] = {
      {"", "CGfxPlayoutConfig::::ReadFromXML - No valid config_string : CXml::LoadXml: cant't load from empty buffer"},
      {"<config><pageId>", "CGfxPlayoutConfig::::ReadFromXML - No valid config_string : "},
      {"<settings><pageId>x</pageId></settings>", "CGfxPlayoutConfig::::ReadFromXML - No Result from xpath search"},
  };
  for (const auto& c : cases) {
    gfxtest::CLogLines log;
    CGfxPlayoutConfig config;
    config.ReadFromXML("<config><app_mode>2</app_mode><pageId>kept</pageId></config>");
    try {
      config.ReadFromXML(c.xml);
      ADD_FAILURE() << "no exception for " << c.xml;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      EXPECT_TRUE(log.Contains(std::string("failed to read xml error = ") + e.what()));
    }
    EXPECT_EQ(config.GetPageId(), "kept");
    EXPECT_EQ(config.GetApplicationMode(), AppModeUndefined);
  }
}

TEST(GfxPlayoutConfig, MissingCachePathIsAWarning) {
  gfxtest::CLogLines log;
  CGfxPlayoutConfig config;
  config.ReadFromXML("<config><pageId>P</pageId></config>");
  EXPECT_EQ(log.At("WARN"), std::vector<std::string>{"No cache path defined -> fallback on local cache"});
  log.Clear();
  config.ReadFromXML("<config><cache><path>C:\\x\\</path></cache></config>");
  EXPECT_TRUE(log.At("WARN").empty());
}

// Path, refId, underscore and size are joined in that order, and the path brings its own trailing
// backslash. With no refId the name starts at the underscore.
TEST(GfxPlayoutConfig, CacheFileNameJoinsPathRefIdAndSize) {
  CGfxPlayoutConfig config;
  EXPECT_EQ(config.GetCacheFileName(), "C:\\temp\\_352x288.km");
  config.ReadFromXML("<config><cache><refId>abc</refId><path>D:\\k\\</path></cache></config>");
  // The size has to be set after the read, which resets the width to 352.
  config.SetVideoWidth(1920);
  config.SetVideoHeight(1080);
  EXPECT_EQ(config.GetCacheFileName(), "D:\\k\\abc_1920x1080.km");
}

// Size and video system are set by hand because the XML here does not supply them, yet the copy
// has to carry them too.
TEST(GfxPlayoutConfig, ProxyDataCopiesEveryFieldAndRefusesAnotherRecord) {
  CGfxPlayoutConfig source;
  source.ReadFromXML("<config><app_mode>2</app_mode><pageId>P</pageId><effectDuration>40</effectDuration>"
                     "<cache><refId>R</refId><path>E:\\</path></cache></config>");
  source.SetVideoWidth(720);
  source.SetVideoHeight(576);
  source.SetVideoSystem(VrkTbx::VS_PAL);
  CGfxPlayoutConfig target;
  target.SetProxyData(source.GetProxyData());
  EXPECT_EQ(*target.GetData(), *source.GetData());

  // Derives from the same interface but is not the config's record. It must be refused by its
  // type, since taking it would mean reading fields it does not have.
  struct COther : IFXProxyData {} other;
  try {
    target.SetProxyData(&other);
    ADD_FAILURE() << "another record was taken";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Data does not have the right type");
  }
  EXPECT_EQ(*target.GetData(), *source.GetData());
}

// The drive letter becomes an upper-case folder below the scoped root and both kinds of slash
// separate, so "d:/cache/" lands in D/cache. The refId becomes part of the file name, so one that
// is not a GUID gives no location, and neither does a path with "..", without a drive or on an
// unknown server.
TEST(GfxPlayoutConfig, CacheFileOnlyForAGuidBelowAMappedWindowsFolder) {
  qvn::testsupport::ScopedRoot root;
  const std::string guid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    std::string refId;
    std::string path;
    std::optional<std::filesystem::path> expected;
  } cases[] = {
      {guid, "C:\\temp\\", root.Root() / "C" / "temp" / (guid + "_352x288.km")},
      {guid, "d:/cache/", root.Root() / "D" / "cache" / (guid + "_352x288.km")},
      {"..\\..\\etc\\passwd", "C:\\temp\\", std::nullopt},
      {guid, "C:\\..\\..\\etc\\", std::nullopt},
      {guid, "relative\\", std::nullopt},
      {guid, "/tmp/", std::nullopt},
      {guid, "", std::nullopt},
      {"", "C:\\temp\\", std::nullopt},
      {guid, "\\\\nosuchserver\\share\\", std::nullopt},
  };
  for (const auto& c : cases) {
    gfxtest::CLogLines log;
    CGfxPlayoutConfig config;
    // Written straight into the record, because ReadFromXML would replace an empty path with the
    // default one and the empty case would never be reached.
    config.GetData()->m_sCacheRefId = c.refId;
    config.GetData()->m_sCachePath = c.path;
    const auto file = CacheFileLocation(config, mmeVideoFx::Orad::EffectLogger());
    EXPECT_EQ(file, c.expected) << c.refId << " " << c.path;
    if (!c.expected) {
      EXPECT_EQ(log.At("WARN").size(), 1u) << c.refId << " " << c.path;
    }
  }
}

}  // namespace
