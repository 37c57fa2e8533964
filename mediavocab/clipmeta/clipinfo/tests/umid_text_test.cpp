// A clip id holding a character beyond ASCII: written into clip XML as UTF-8
// and read back into the ANSI code page it is kept in, through the clip
// element alone and through a whole clip-info document.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Louth = CMXF_Tarro_ClipInfo_Louth;

const char* const kAnsiId = "A1B2C\xFB" "4";        // u-circumflex in the code page
const char* const kUtf8Id = "A1B2C\xC3\xBB" "4";

TEST(ClipUmIdText, ClipElementCarriesTheIdAsUtf8) {
  Louth rec;
  rec.m_szUmId = kAnsiId;
  std::string xml;
  rec.WriteXmlString(xml, false, true);
  EXPECT_NE(xml.find(std::string("UmID=\"") + kUtf8Id + "\""), std::string::npos) << xml;

  Louth back;
  back.LoadXml(xml, true);
  EXPECT_EQ(back.m_szUmId.str(), kAnsiId);
}

TEST(ClipUmIdText, DocumentMatchesTheClipByItsId) {
  CMXF_Tarro_ClipInfo info;
  Louth* clip = info.CreateClipInfo(kAnsiId, false);
  ASSERT_NE(clip, nullptr);
  clip->m_szClipName = "Z";
  std::string xml;
  info.WriteXmlString(xml, true, true);

  CMXF_Tarro_ClipInfo back;
  back.LoadXml(xml, true, false, nullptr);
  ASSERT_NE(back.GetFirstClipInfo(), nullptr);
  EXPECT_EQ(back.GetFirstClipInfo()->m_szUmId.str(), kAnsiId);
  EXPECT_EQ(back.GetFirstClipInfo()->m_szClipName.str(), "Z");
}

}  // namespace
