// The wrappers the readers fill and read: what reaches the protocol
// messages, what the flat clip record keeps, and the video format word.

#include "protocol/GbEthernetMessages.h"

#include "toolbox/datetime/TcDate.h"

#include "CommonMessages.pb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace GbEthernetProtocol;

TEST(RequestWrappers, StartWithTheClientDefaults) {
  Message::AudioRequest audio;
  EXPECT_EQ(static_cast<uint32_t>(audio.GetProtocolMessage().audiomask()), 0xFFFFFFFFu);
  EXPECT_TRUE(audio.GetProtocolMessage().IsInitialized());

  Message::VideoRequest video;
  EXPECT_EQ(video.GetFrameType(), Protocol::FrameType_IFrameOnly);
  EXPECT_TRUE(video.GetProtocolMessage().transfervanc());

  Message::CommonRequest common;
  EXPECT_FALSE(common.GetProtocolMessage().has_ovx());
  EXPECT_FALSE(common.GetProtocolMessage().has_clip());
}

TEST(RequestWrappers, SettersWidenAsTheServerFieldsExpect) {
  Message::CommonRequest common;
  common.SetServerPort(static_cast<int16_t>(40000));
  common.SetServerUserNumber(static_cast<int16_t>(-2));
  common.SetServerSerialNumber(0xFFFFFFF0u);
  common.SetServerIp1(0xC800000Au);
  common.SetCamera('B');
  common.SetClipNumber(-1);
  common.SetUmid("ABCDEFGH");
  common.SetServerLogin("user");
  common.SetServerPassword("secret");
  common.SetEssenceType(Protocol::EssenceType_Low);
  common.SetWait(true);
  const Protocol::CommonRequest& m = common.GetProtocolMessage();
  EXPECT_EQ(m.ovx().port(), -25536);
  EXPECT_EQ(m.ovx().usernumber(), -2);
  EXPECT_EQ(m.ovx().serialnumber(), -16);
  EXPECT_EQ(m.ovx().ip1(), static_cast<int32_t>(0xC800000Au));
  EXPECT_EQ(m.clip().camera(), 66);
  EXPECT_EQ(m.clip().clipnumber(), -1);
  EXPECT_EQ(m.clip().umid(), "ABCDEFGH");
  EXPECT_EQ(m.ovx().login(), "user");
  EXPECT_EQ(m.ovx().password(), "secret");
  EXPECT_EQ(m.essencetype(), Protocol::EssenceType_Low);
  EXPECT_TRUE(m.IsInitialized());

  common.SetCamera(static_cast<char>(0xE9));  // a byte above 0x7F is widened with its sign
  EXPECT_EQ(common.GetProtocolMessage().clip().camera(), -23);
}

TEST(AnswerWrappers, ReadTheOwnedMessages) {
  Message::VideoField video;
  EXPECT_EQ(video.GetUserTimeCode(), 0u);
  EXPECT_EQ(video.GetTODTimeCode(), 0u);
  EXPECT_EQ(video.GetFieldsBufferSize(), 0u);
  video.MutableProtocolMessage()->set_fieldsbuffer("abc");
  video.MutableProtocolMessage()->set_fieldsize(99);
  video.MutableProtocolMessage()->set_fieldnumber(12);
  video.MutableProtocolMessage()->mutable_metadata()->set_todtimecode(77);
  EXPECT_EQ(video.GetFieldsBufferSize(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(video.GetFieldsBuffer()), 3), "abc");
  EXPECT_EQ(video.GetFieldNumber(), 12u);
  EXPECT_EQ(video.GetTODTimeCode(), 77u);

  Message::VancField vanc;
  auto* packet = vanc.MutableProtocolMessage()->add_datas();
  packet->set_buffer(std::string("\x01\x02", 2));
  packet->set_linenumber(0x12345);
  packet->set_dataid(0x161);
  packet->set_seconddataid(0x260);
  packet->set_wrappingtype(Protocol::VancWrappingType_vancField2);
  Protocol::VancField unknownWrapping;
  ASSERT_TRUE(unknownWrapping.ParseFromString(std::string("\x12\x02\x50\x07", 4)));  // wrappingType 7
  vanc.MutableProtocolMessage()->MergeFrom(unknownWrapping);
  ASSERT_EQ(vanc.GetVancDataCount(), 2u);
  EXPECT_EQ(vanc.GetBufferSize(0), 2u);
  EXPECT_EQ(vanc.GetBuffer(0)[1], 2);
  EXPECT_EQ(vanc.GetLineNumber(0), 0x2345);
  EXPECT_EQ(vanc.GetDataId(0), 0x61);
  EXPECT_EQ(vanc.GetSecondDataId(0), 0x60);
  EXPECT_EQ(vanc.GetWrappingType(0), 3);
  EXPECT_EQ(vanc.GetWrappingType(1), 0);

  Message::AudioField audio;
  auto* channel = audio.MutableProtocolMessage()->add_audio();
  channel->set_codec(Protocol::AudioCodec_PCM24);
  channel->set_nbsamples(2);
  channel->set_samples(std::string(6, '\x7F'));
  ASSERT_EQ(audio.GetAudioCount(), 1u);
  EXPECT_EQ(audio.GetCodec(0), Protocol::AudioCodec_PCM24);
  EXPECT_EQ(audio.GetNbSamples(0), 2);
  EXPECT_EQ(audio.GetSamplesSize(0), 6u);
  EXPECT_EQ(audio.GetSamples(0)[5], 0x7F);
}

TEST(VideoFormatWord, PacksStandardSystemScanAndAspect) {
  struct Case {
    int32_t standard, system;
    bool interlaced;
    int32_t aspect;
    uint32_t word;
  } cases[] = {
      {4, 3, false, 3, 0x33430000u},  // HD 1080, 25, progressive, 16:9
      {1, 4, true, 2, 0x04020000u},   // SD 525, 29.97, interlaced, 4:3
      {2, 3, true, 3, 0x13030000u},
      {3, 7, false, 3, 0x27430000u},
      {0, 0, true, 0, 0u},
      {9, 0, true, 0, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeVideoFormatWord(c.standard, c.system, c.interlaced, c.aspect), c.word) << c.standard;
  }
  Message::ClipInfo clip;
  Protocol::ClipInfo info;
  info.mutable_videometadata()->set_standard(Protocol::VideoStandard_HD_1080);
  info.mutable_videometadata()->set_system(Protocol::VideoSystem_25);
  info.mutable_videometadata()->set_interlaced(false);
  info.mutable_videometadata()->set_aspectratio(Protocol::VideoAspectRatio_16_9);
  clip.Assign(info);
  EXPECT_EQ(clip.GetVideoFormatWord(), 0x33430000u);
}

TEST(ClipInfoAssign, EmptyInfoOnANewRecord) {
  Message::ClipInfo clip;
  EXPECT_EQ(clip.m_Clip.nClipNumber, 111);
  EXPECT_STREQ(clip.m_Clip.szCameraLetter, "A");
  EXPECT_EQ(clip.m_Clip.nTimecodeVideoSystem, 255);
  EXPECT_EQ(clip.m_Clip.todTimecode.nStandard, 255);
  EXPECT_EQ(clip.m_Clip.nVideoTracks, 1);

  clip.Assign(Protocol::ClipInfo());
  EXPECT_EQ(clip.m_Clip.nClipNumber, 0);
  EXPECT_STREQ(clip.m_Clip.szCameraLetter, "");
  for (const Message::ClipDateTimecode* tc : {&clip.m_Clip.todTimecode, &clip.m_Clip.userTimecode}) {
    EXPECT_EQ(tc->nStandard, 0);
    EXPECT_EQ(tc->nYear, 1970);
    EXPECT_EQ(tc->nMonth, 1);
    EXPECT_EQ(tc->nDay, 1);
    EXPECT_EQ(tc->qwFieldOfDay, 0u);
  }
  EXPECT_EQ(clip.m_Clip.nVideoTracks, 0);
  EXPECT_EQ(clip.m_Clip.nTimecodeVideoSystem, 0);
  EXPECT_EQ(clip.m_Clip.bProgressive, 1);
  EXPECT_EQ(clip.m_Clip.reservedTimecodes[0].nStandard, 255);
}

TEST(ClipInfoAssign, CopiesEveryKeptField) {
  Protocol::ClipInfo info;
  auto* limits = info.mutable_limits();
  limits->set_tctype(Protocol::TimecodeType_HANC_VITC);
  // 2024-03-05 10:20:30:12 field 1, NTSC drop-frame: the record keeps the
  // date and the field of the day counted from the labels.
  TcDate tod(2, 2024, 3, 5, 10, 20, 30, 12, 1);
  limits->set_todtimecode(tod.ToUInt64());
  TcDate user(0, 2001, 12, 31, 0, 0, 1, 0, 0);
  limits->set_usertimecode(user.ToUInt64());
  limits->set_primarytimecode(Protocol::PrimaryTimeCode_User);
  limits->set_in(0xFFFFFFFFu);
  limits->set_shortin(10);
  limits->set_out(500);
  limits->set_shortout(400);
  limits->set_finalout(900);
  limits->set_offsettc(-5);
  auto* ovx = info.mutable_ovxidentifier();
  ovx->set_usernumber(3);
  ovx->set_serialnumber(12345);
  ovx->set_ip1(0x0100007F);
  ovx->set_ip2(0x0200007F);
  ovx->set_port(21);
  ovx->set_password("secret");
  auto* id = info.mutable_clipidentifier();
  id->set_clipnumber(42);
  id->set_camera(0x143);  // low 8 bits: 'C'
  id->set_umid("0123456789AB");
  id->set_clipname("Evening news");
  auto* video = info.mutable_videometadata();
  video->set_codec(Protocol::VideoCodec_HD_XAVCINTRA_100);
  video->set_standard(Protocol::VideoStandard_HD_1080);
  video->set_system(Protocol::VideoSystem_29_97);
  video->set_interlaced(true);
  video->set_aspectratio(Protocol::VideoAspectRatio_16_9);
  info.set_nbvideo(2);
  for (int i = 0; i < 20; ++i) info.add_audiocodec(i % 2 ? Protocol::AudioCodec_DolbyE : Protocol::AudioCodec_PCM24);
  info.set_nbaudio(20);
  info.set_growingmode(3);
  info.set_varid(std::string(40, 'v'));
  info.set_varidunicode(true);
  info.set_tcsystem(Protocol::VideoSystem_59_94);
  info.set_bitratembps(100);
  info.set_encodingdepth(Protocol::encodingdepth10BIT);
  info.set_ratinginfo(0x1FF);

  Message::ClipInfo clip;
  clip.Assign(info);
  const Message::ClipRecord& r = clip.m_Clip;
  EXPECT_EQ(r.nTimecodeType, 3);
  EXPECT_EQ(r.todTimecode.nStandard, 2);
  EXPECT_EQ(r.todTimecode.nYear, 2024);
  EXPECT_EQ(r.todTimecode.nMonth, 3);
  EXPECT_EQ(r.todTimecode.nDay, 5);
  EXPECT_EQ(r.todTimecode.qwFieldOfDay, TcDate(2, 1970, 1, 1, 10, 20, 30, 12, 1).GetFieldOfDay());
  EXPECT_NE(r.todTimecode.qwFieldOfDay, 0u);
  EXPECT_EQ(r.userTimecode.nYear, 2001);
  EXPECT_EQ(r.userTimecode.nMonth, 12);
  EXPECT_EQ(r.userTimecode.nDay, 31);
  EXPECT_EQ(r.userTimecode.qwFieldOfDay, 50u);
  EXPECT_EQ(r.nPrimaryTimecode, 1);
  EXPECT_EQ(r.dwIn, 0xFFFFFFFFu);
  EXPECT_EQ(r.dwShortIn, 10u);
  EXPECT_EQ(r.dwOut, 500u);
  EXPECT_EQ(r.dwShortOut, 400u);
  EXPECT_EQ(clip.m_dwFinalOut, 900u);
  EXPECT_EQ(r.nTimecodeOffset, -5);
  EXPECT_EQ(r.nServerUserNumber, 3);
  EXPECT_EQ(clip.m_nServerSerialNumber, 12345);
  EXPECT_EQ(clip.m_nServerIp1, 0x0100007F);
  EXPECT_EQ(clip.m_nServerIp2, 0x0200007F);
  EXPECT_EQ(r.nClipNumber, 42);
  EXPECT_STREQ(r.szCameraLetter, "C");
  EXPECT_EQ(clip.GetUmId(), "01234567");
  EXPECT_EQ(qvn::media::Code(clip.m_nVideoCodec), Protocol::VideoCodec_HD_XAVCINTRA_100);
  EXPECT_EQ(r.bProgressive, 0);
  EXPECT_EQ(clip.GetVideoFormatWord(), 0x34030000u);
  EXPECT_EQ(r.nVideoTracks, 2);
  EXPECT_EQ(r.nAudioTracks, 20);
  EXPECT_EQ(r.anAudioCodecs[0], 1);
  EXPECT_EQ(r.anAudioCodecs[15], 2);
  EXPECT_EQ(r.nVarIdLength, 34);
  EXPECT_EQ(r.abVarId[33], 'v');
  EXPECT_EQ(r.bVarIdWide, 1);
  EXPECT_EQ(r.nTimecodeVideoSystem, Protocol::VideoSystem_59_94);
  EXPECT_EQ(r.nBitrateMbps, 100);
  EXPECT_EQ(r.nEncodingDepth, 2);
  EXPECT_EQ(r.nRating, 0xFF);
  EXPECT_STREQ(r.szClipName, "Evening news");
  EXPECT_EQ(r.bClipNameWide, 0);
  EXPECT_TRUE(clip.IsGrowingModeBit0());
  EXPECT_TRUE(clip.IsGrowingModeBit1());
}

TEST(ClipInfoAssign, NamesAndKeywordsAreCutToTheirFields) {
  Protocol::ClipInfo info;
  info.mutable_clipidentifier()->set_clipname(std::string(30, 'n'));
  for (const char* keyword : {"sport", "caf\xC3\xA9 cr\xC3\xA8me", "averyveryverylongkeyword", "d", "e", "f", "g"}) {
    info.add_keywords(keyword);
  }
  Message::ClipInfo clip;
  clip.Assign(info);
  const Message::ClipRecord& r = clip.m_Clip;
  EXPECT_EQ(std::string(r.szClipName), std::string(24, 'n'));
  EXPECT_EQ(r.bClipNameWide, 0);
  EXPECT_STREQ(r.aszKeywords[0], "sport");
  EXPECT_EQ(r.abKeywordWide[1], 1);
  EXPECT_EQ(std::u16string(r.awszKeywords[1]), u"caf\u00E9 c");
  EXPECT_STREQ(r.aszKeywords[1], "");
  EXPECT_STREQ(r.aszKeywords[2], "averyveryver");
  EXPECT_STREQ(r.aszKeywords[4], "e");

  // A wide name leaves the ANSI form as it was.
  info.mutable_clipidentifier()->set_clipname("Z\xC3\xBCrich \xF0\x9F\x8E\xA5 Studio 4 evening");
  clip.Assign(info);
  EXPECT_EQ(r.bClipNameWide, 1);
  EXPECT_EQ(std::u16string(r.wszClipName), u"Z\u00FCrich \U0001F3A5 St");
  EXPECT_EQ(std::string(r.szClipName), std::string(24, 'n'));

  // A surrogate pair that does not fit whole is dropped, not halved.
  info.mutable_clipidentifier()->set_clipname("\xC3\xA9" "bcdefghijk\xF0\x9F\x8E\xA5");
  clip.Assign(info);
  EXPECT_EQ(std::u16string(r.wszClipName), u"\u00E9bcdefghijk");

  // Invalid UTF-8 gives an empty wide name, never a crash.
  info.mutable_clipidentifier()->set_clipname("\xFF\xFE\x80");
  clip.Assign(info);
  EXPECT_EQ(r.bClipNameWide, 1);
  EXPECT_EQ(r.wszClipName[12], u'\0');
}

TEST(ClipInfoAssign, DoesNotClearWhatTheSourceDoesNotReach) {
  Protocol::ClipInfo first;
  for (int i = 0; i < 4; ++i) first.add_audiocodec(Protocol::AudioCodec_Mpeg1L2);
  first.add_keywords("one");
  first.add_keywords("two");
  Protocol::ClipInfo second;
  second.add_audiocodec(Protocol::AudioCodec_PCM24);
  second.add_keywords("three");
  Message::ClipInfo clip;
  clip.Assign(first);
  clip.Assign(second);
  EXPECT_EQ(clip.m_Clip.anAudioCodecs[0], 1);
  EXPECT_EQ(clip.m_Clip.anAudioCodecs[3], 3);
  EXPECT_STREQ(clip.m_Clip.aszKeywords[0], "three");
  EXPECT_STREQ(clip.m_Clip.aszKeywords[1], "two");
}

}  // namespace
