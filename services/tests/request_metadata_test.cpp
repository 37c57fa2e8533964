#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <string>

#include "jobs/model/QvnJob.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "services/tests/RequestFixture.h"
#include "services/tests/RefusalFixture.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

using jobsv2::COvxGbSOAPParser;
using jobsv2::ParsingError;

using reqtest::Refused;

// A file source carrying the metadata element, parsed as a transfer or a grab.
std::string WithMetadata(const std::string& metadata, QvnJobType jobType, QUORVANE_JOB& j) {
  const std::string xml = "<job" + reqtest::kNs +
                          " xsi:type=\"qvn:TransferJob\"><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>"
                          "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
                          "location=\"/in/in.mxf\">" +
                          metadata + "</Media></Source></job>";
  reqtest::Request request(xml);
  const auto* transfer = dynamic_cast<const job::qvn__TransferJob*>(request.Job());
  if (transfer == nullptr) return "unreadable " + std::to_string(request.Error());
  j.jobType = jobType;
  COvxGbSOAPParser parser;
  QUORVANE_DESTINATION templ;
  try {
    COvxGbSOAPParser::ProcessMediaSources(&templ, j, parser,
                                          dynamic_cast<const job::entities__MediaSources*>(transfer->Source));
  } catch (const ParsingError& e) {
    return "refused " + std::to_string(e.Code()) + ": " + e.what();
  }
  return "ok";
}

std::string Tarro(const std::string& fileItems, const std::string& items) {
  return "<Metadata xsi:type=\"entities:MetadataSource\" umId=\"UM000001\"><Vrk_Metadatas Version=\"1\">"
         "<vrkmeta:General_Infos><vrkmeta:Tarro_File_Infos>" +
         fileItems + "</vrkmeta:Tarro_File_Infos></vrkmeta:General_Infos><vrkmeta:Clips_Infos><vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos>" +
         items + "</vrkmeta:Tarro_Clip_Infos></vrkmeta:Clip></vrkmeta:Clips_Infos></Vrk_Metadatas></Metadata>";
}

TEST(RequestSourceMetadata, FullMetadataNeedsTheServerItemsAndOneClip) {
  reqtest::RequestRoot root;
  const std::string file = "<vrkmeta:Ovx_Offset_TC>0</vrkmeta:Ovx_Offset_TC><vrkmeta:Ovx_IN>0</vrkmeta:Ovx_IN>"
                           "<vrkmeta:Ovx_OUT>100</vrkmeta:Ovx_OUT>";
  QUORVANE_JOB j;
  EXPECT_EQ(WithMetadata(Tarro(file, "<vrkmeta:Ovx_Short_IN>0</vrkmeta:Ovx_Short_IN>"), QvnJobType::kNone, j), Refused(30005, "Ovx_Short_OUT in Vrk_Metadatas", ""));
  EXPECT_EQ(j.source.umId, "UM000001");  // written before the refusal
  QUORVANE_JOB full;
  EXPECT_EQ(WithMetadata(Tarro(file + "<vrkmeta:Ovx_TC_System>3</vrkmeta:Ovx_TC_System>"
                                      "<vrkmeta:Ovx_Video_Codec>2</vrkmeta:Ovx_Video_Codec>",
                               "<vrkmeta:Ovx_UmID>UM000001</vrkmeta:Ovx_UmID><vrkmeta:Ovx_ClipName>Full</vrkmeta:Ovx_ClipName>"
                               "<vrkmeta:Ovx_Short_IN>10</vrkmeta:Ovx_Short_IN>"
                               "<vrkmeta:Ovx_Short_OUT>90</vrkmeta:Ovx_Short_OUT>"),
                         QvnJobType::kNone, full),
            "ok");
  EXPECT_TRUE(full.metaDataHandler.HasClipInfo());  // the processors need not ask the server
  EXPECT_EQ(full.metaDataHandler.GetClipInfo().GetClipInfoCount(), 1);
  QUORVANE_JOB none;
  EXPECT_EQ(WithMetadata(Tarro("", ""), QvnJobType::kNone, none), Refused(30005, "Ovx_Offset_TC in Vrk_Metadatas", ""));

  QUORVANE_JOB two;
  EXPECT_EQ(WithMetadata("<Metadata xsi:type=\"entities:MetadataSource\"><Vrk_Metadatas><vrkmeta:Clips_Infos>"
                         "<vrkmeta:Clip/><vrkmeta:Clip/></vrkmeta:Clips_Infos></Vrk_Metadatas></Metadata>",
                         QvnJobType::kNone, two),
            Refused(30011, "SourceMediaFile/MetadataSource/Vrk_Metadatas", ""));

  QUORVANE_JOB other;
  EXPECT_EQ(WithMetadata("<Metadata xsi:type=\"entities:MetadataSource\"><Vrk_Metadatas><vrkmeta:Clips_Infos>"
                         "<vrkmeta:Clip><vrkmeta:Other_Clip_Infos><Tag a=\"1\">t</Tag></vrkmeta:Other_Clip_Infos>"
                         "</vrkmeta:Clip></vrkmeta:Clips_Infos></Vrk_Metadatas></Metadata>",
                         QvnJobType::kNone, other),
            "ok");
  MSXMLWrapper2::CXml xml;
  ASSERT_TRUE(xml.LoadXml(other.source.otherClipInfosUtf8.c_str())) << other.source.otherClipInfosUtf8;
  auto tag = xml.SelectSingleNode("/Other_Clip_Infos/Tag");
  ASSERT_TRUE(tag && !tag->IsNull()) << other.source.otherClipInfosUtf8;
  EXPECT_EQ(tag->GetAttribute("a"), "1");
  EXPECT_FALSE(other.metaDataHandler.HasClipInfo());
}

TEST(RequestSourceMetadata, KindsOfMetadata) {
  reqtest::RequestRoot root;
  QUORVANE_JOB partial;
  EXPECT_EQ(WithMetadata("<Metadata xsi:type=\"entities:MetadataSourcePartial\"><x/></Metadata>", QvnJobType::kTranscode,
                         partial),
            Refused(30003, "SourceMediaFile/MetadataSourcePartial", "  is only supported for grab"));
  QUORVANE_JOB empty;
  EXPECT_EQ(WithMetadata("<Metadata xsi:type=\"entities:MetadataSourcePartial\"/>", QvnJobType::kGrabField, empty),
            Refused(30011, "SourceMediaFile/MetadataSourcePartial", " invalid content"));
  QUORVANE_JOB none;
  EXPECT_EQ(WithMetadata("<Metadata xsi:type=\"entities:MetadataNone\"/>", QvnJobType::kNone, none), "ok");
  EXPECT_TRUE(none.source.hasNoMetadata);
  QUORVANE_JOB custom;
  EXPECT_EQ(WithMetadata("<Metadata xsi:type=\"entities:MetadataSourceCustom\"><MetadataSourcePath "
                         "location=\" /side/clip.xml \" umId=\"CU000001\"/></Metadata>",
                         QvnJobType::kNone, custom),
            "ok");
  EXPECT_EQ(custom.source.xmlMetadataPath, "/side/clip.xml");
  EXPECT_EQ(custom.source.umId, "CU000001");
}

// The common metadata of a transfer, handed to the destination reader.
struct Common {
  reqtest::Request request;
  const job::entities__GenericMetadata* metadata = nullptr;
  explicit Common(const std::string& inner)
      : request("<job" + reqtest::kNs +
                " xsi:type=\"qvn:TransferJob\"><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime><Dests>"
                "<CommonMetadata xsi:type=\"entities:DestMetadata\">" +
                inner + "</CommonMetadata></Dests></job>") {
    if (const auto* t = dynamic_cast<const job::qvn__TransferJob*>(request.Job()); t && t->Dests)
      metadata = t->Dests->CommonMetadata;
  }
};

std::vector<std::string> ChildrenOf(const std::string& xml) {
  MSXMLWrapper2::CXml doc;
  EXPECT_TRUE(doc.LoadXml(xml.c_str())) << xml;
  std::vector<std::string> out;
  auto list = doc.GetRootNode()->GetChildNodes();
  for (size_t i = 0; i < list->GetLength(); ++i) out.push_back(list->GetItem(i)->GetXml());
  return out;
}

TEST(RequestDestinationMetadata, ValuesAndMergedClipInfos) {
  std::string keywords;
  for (int i = 1; i <= 7; ++i)
    keywords += std::string("<vrkmeta:Keyword Type=\"") + (i == 2 ? "Participant" : "Keyword") + "\">k" +
                std::to_string(i) + (i == 1 ? " &amp; more" : "") + "</vrkmeta:Keyword>";
  Common c("<ClipName>  Evening &lt;news&gt; </ClipName><Keywords>" + keywords +
           "</Keywords><Interest>3</Interest><SourceId>SRC1</SourceId><SourceName>Cam 1</SourceName>"
           "<FillAndKey>FK000001</FillAndKey><FillAndKeyType>2</FillAndKeyType><FillAndKeyGUID>g-1</FillAndKeyGUID>"
           "<Owner>ops</Owner><SerialNumber>+7</SerialNumber><UserNumber>-1</UserNumber>"
           "<FreeMetadata><Rights>none</Rights><Owner>replaced</Owner></FreeMetadata>");
  ASSERT_NE(c.metadata, nullptr);
  QUORVANE_DESTINATION dest;
  std::string other = "<Other_Clip_Infos><Rights>old</Rights><Kept/></Other_Clip_Infos>";
  COvxGbSOAPParser::ProcessGenericMetadata(c.metadata, dest, &other);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(dest.updates.keywords[i]) << i;
  EXPECT_EQ(*dest.updates.keywords[0], "k1 & more");
  EXPECT_EQ(*dest.updates.keywords[4], "k5");
  EXPECT_EQ(dest.updates.rating, 3);
  EXPECT_EQ(dest.updates.clipIdSource, "SRC1");
  EXPECT_EQ(dest.updates.cameraLabel, "Cam 1");
  EXPECT_EQ(dest.updates.fillAndKeyId, "FK000001");
  EXPECT_EQ(dest.updates.fillAndKeyType, 2);
  EXPECT_EQ(dest.updates.serialNumber, 7);
  EXPECT_EQ(dest.updates.userNumber, -1);
  EXPECT_EQ(ChildrenOf(other), (std::vector<std::string>{
                                   "<Kept/>", "<Rights>none</Rights>",
                                   "<LongClipName>Evening &lt;news&gt;</LongClipName>",
                                   "<Keywords><Keyword Type=\"Keyword\">k1 &amp; more</Keyword><Keyword "
                                   "Type=\"Participant\">k2</Keyword><Keyword Type=\"Keyword\">k3</Keyword><Keyword "
                                   "Type=\"Keyword\">k4</Keyword><Keyword Type=\"Keyword\">k5</Keyword></Keywords>",
                                   "<FillAndKeyGUID>g-1</FillAndKeyGUID>", "<Owner>ops</Owner>"}));

  std::string untouched = "<Other_Clip_Infos/>";
  COvxGbSOAPParser::ProcessGenericMetadata(nullptr, dest, &untouched);
  EXPECT_EQ(untouched, "<Other_Clip_Infos/>");
  QUORVANE_DESTINATION noText;
  COvxGbSOAPParser::ProcessGenericMetadata(c.metadata, noText, nullptr);
  EXPECT_FALSE(noText.updates.rating);
}

TEST(RequestDestinationMetadata, RefusedContents) {
  Common nested("<FreeMetadata><Other_Clip_Infos><A/></Other_Clip_Infos></FreeMetadata>");
  ASSERT_NE(nested.metadata, nullptr);
  QUORVANE_DESTINATION dest;
  std::string other;
  try {
    COvxGbSOAPParser::ProcessGenericMetadata(nested.metadata, dest, &other);
    ADD_FAILURE() << "nested Other_Clip_Infos accepted";
  } catch (const ParsingError& e) {
    EXPECT_EQ(std::string(e.what()),
              ParsingError::FormatMessage(30011, "FreeMetaData", "FreeMetadata can't contain Other_Clip_Infos as child"));
  }
  Common badNumber("<UserNumber>twelve</UserNumber>");
  EXPECT_THROW(COvxGbSOAPParser::ProcessGenericMetadata(badNumber.metadata, dest, &other), boost::bad_lexical_cast);
  Common oddType("<FillAndKeyType>1</FillAndKeyType>");
  COvxGbSOAPParser::ProcessGenericMetadata(oddType.metadata, dest, &other);
  EXPECT_EQ(dest.updates.fillAndKeyType, 1);
}

}  // namespace
