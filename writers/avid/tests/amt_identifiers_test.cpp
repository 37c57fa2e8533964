// The three forms toolkit MobIDs travel in, and the identifiers read back
// from a toolkit's AAF.
#include <gtest/gtest.h>

#include <string>

#include "platform/amt/amt.h"
#include "writers/avid/AvidOPAtomWriterAMT.h"

namespace {

TEST(AmtMobIdForms, RecordToolkitAndBinaryForms) {
  // Separators go, letters keep their case.
  EXPECT_EQ("06 0A 2b 34", ToRecordForm("060A-2b34"));
  // Four kinds of separator go, and the six digits left are paired anew.
  EXPECT_EQ("ab cd ef", ToRecordForm("a-b-c d_e.f"));

  std::string record;
  // Byte i as two digits, i / 16 and i % 16, so 18 gives 12. The 32 pairs and 31 spaces make 95
  // characters.
  for (int i = 0; i < 32; ++i) record += (i ? " " : "") + std::string(1, "0123456789abcdef"[i / 16]) + "0123456789abcdef"[i % 16];
  ASSERT_EQ(95u, record.size());
  const std::string toolkit = ToToolkitMobId(record);
  // The groups hold 13, 3, 8, 6 and 2 bytes, 32 in all.
  EXPECT_EQ("000102030405060708090a0b0c-0d0e0f-1011121314151617-18191a1b1c1d-1e1f", toolkit);
  EXPECT_EQ(record, ToRecordForm(toolkit)) << "the two forms round-trip";
  const std::string plain(64, 'a');
  EXPECT_EQ(plain, ToToolkitMobId(plain)) << "any other length passes unchanged";

  uint8_t binary[32];
  for (int i = 0; i < 32; ++i) binary[i] = static_cast<uint8_t>(i);
  // The second half is treated like a GUID whose leading 4-byte and two 2-byte fields are stored
  // lowest byte first.
  EXPECT_EQ("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 13 12 11 10 15 14 17 16 18 19 1a 1b 1c 1d 1e 1f",
            FormatMobIdText(binary))
      << "bytes 16 to 19 reversed, the pairs 20-21 and 22-23 swapped";
}

}  // namespace

// Identifiers read from a toolkit AAF (the stand-in's) through a session that
// hands out the stand-in's answers.

namespace {

// ASSERT_EQ leaves only the override it stands in, so a failed toolkit call is recorded and the
// test goes on. The sample, track-close and file-path calls do nothing; the identifiers are read
// here without them.
struct StandInSession : IAMT {
  amt::amtSession_t s{};
  const char* GetAmtVersion() override { return amt::GetAmtVersion(); }
  void SetVrkFilePath(const char*) override {}
  void CreateAmtInterplayClip(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                              const char* a6, const char* a7, const char* a8, const char* a9, const char* a10,
                              const char* a11) override {
    ASSERT_EQ(0, amt::CreateAmtInterplayClip(&s, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11));
  }
  void CreateAmtTrack(std::int32_t e, std::int32_t n) override { ASSERT_EQ(0, amt::CreateAmtTrack(&s, e, n)); }
  void CloseAmtTrack(std::int32_t) override {}
  void WriteAmtTrackSample(std::int32_t, const std::uint8_t*, std::uint32_t) override {}
  void GetAmtFileSpecification(std::int32_t e, std::int32_t n, const char** out) override {
    ASSERT_EQ(0, amt::GetAmtFileSpecification(&s, e, n, out));
  }
  void GetMobIDs(const char** m, const char** src) override { ASSERT_EQ(0, amt::GetMobIDs(&s, m, src)); }
  void CreateMobIDs(const char** m, const char** src) override { ASSERT_EQ(0, amt::CreateMobIDs(m, src)); }
  void GetUpdatedAaf(std::uint32_t* n, const std::uint8_t** b, bool f) override {
    ASSERT_EQ(0, amt::GetUpdatedAaf(&s, n, b, f));
  }
  void CloseAmtFile() override { amt::CloseAmtFile(&s); }
  ~StandInSession() override { amt::CloseAmtFile(&s); }
};

TEST(AmtToolkitIdentifiers, FileMobsFillOnlyTheEntriesThatExist) {
  auto session = std::make_shared<StandInSession>();
  const std::string master = "060a2b340101010501010f2013-000000-00112233445566ff-8899aabbccdd-eeff";
  const std::string source = "060a2b340101010501010f2013-000000-ffeeddccbbaa9988-776655443322-1100";
  // The clip name is expected to be the last part of the path, NEWS, and the tape name comes from
  // the XML.
  session->CreateAmtInterplayClip("/tmp/x/NEWS",
                                  "<compressionType>XDCAM-HD 50mbps 1080i 25</compressionType><tapeName>TAPE1</tapeName>",
                                  nullptr, master.c_str(), source.c_str(), nullptr, nullptr, nullptr, nullptr, "/share",
                                  nullptr);
  session->CreateAmtTrack(0, 0);
  session->CreateAmtTrack(0, 7);  // a second picture file mob: no entry for it
  session->CreateAmtTrack(1, 1);
  session->CreateAmtTrack(1, 2);  // physical track 2: beyond the one audio entry
  AmtToolkitState state;
  state.session = session;
  // Sized beforehand: the entries decide what is filled in, and the extra tracks must not add any.
  state.desc.videoFiles.resize(1);
  state.desc.audioFiles.resize(1);
  state.desc.clipName = "before";
  ReadToolkitIdentifiers(state);
  // Given with dashes, expected in record form.
  EXPECT_EQ(ToRecordForm(master), state.desc.materialUmid);
  EXPECT_EQ(ToRecordForm(source), state.desc.tapeUmid);
  EXPECT_EQ("NEWS", state.desc.clipName) << "the master mob's name";
  EXPECT_EQ("TAPE1", state.desc.tapeName) << "the tape mob's name";
  ASSERT_EQ(1u, state.desc.videoFiles.size());
  ASSERT_EQ(1u, state.desc.audioFiles.size());
  EXPECT_EQ(95u, state.desc.videoFiles[0].umid.size());
  EXPECT_EQ(95u, state.desc.audioFiles[0].umid.size());
  EXPECT_NE(state.desc.videoFiles[0].umid, state.desc.audioFiles[0].umid);
  EXPECT_EQ(0, state.desc.audioFiles[0].offsetToFrameIndexes);
}

}  // namespace
