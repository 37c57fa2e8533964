/*
 * Checks what the AAF dictionary and the descriptors hold after the extension properties and
 * classes have been added, saved and read again. The fixture owns one initialized generator, and
 * its helpers build a CDCI descriptor, hang it on a source mob and turn definitions or a saved
 * image into text. Tests call the writer's functions on that generator, then look at stored
 * counts, property bytes or dumps. A definition has to be registered before a descriptor can refer
 * to it. Injected failures live outside the generator and are cleared after each test.
 */
#include <gtest/gtest.h>

#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/DescriptorProperties.h"
#include "nle/Avid/PictureFormat.h"

namespace nle::avid {
namespace {

class DescriptorProperties : public ::testing::Test {
 protected:
  void SetUp() override { g.Initialize(); }
  // A failure armed with FailNthCall belongs to the aaf layer and not to g, so one that never
  // fired would otherwise hit a call in a later test.
  void TearDown() override { aaf::ClearFailures(); }

  aaf::Ptr<aaf::Object> NewCdci() {
    aaf::Ptr<aaf::Object> d;
    EXPECT_EQ(g.Dictionary().CreateInstance(g.GetClassDef(CVrkNLEAvidGeneratorImpl::kCDCIDescriptor), d), 0);
    return d;
  }
  // One video descriptor the way the writer fills it, added to a source mob.
  void AddVideoDescriptor(uint8_t mobNumber, qvn::media::OvxVideoCodec format, const std::vector<int64_t>& offsets) {
    EnsureMxfContainerDefs(g);
    aaf::Ptr<aaf::Object> d = NewCdci();
    aaf::Dictionary& dict = g.Dictionary();
    const aaf::Ptr<aaf::Object>& cdci = g.GetClassDef(CVrkNLEAvidGeneratorImpl::kCDCIDescriptor);
    const int32_t res = 4074, fss = 0;
    SetAvidIntegerProperty(dict, cdci, *d, ResolutionIdProperty(), u"ResolutionID", TypeIdInt32(), &res);
    SetAvidIntegerProperty(dict, cdci, *d, FrameSampleSizeProperty(), u"FrameSampleSize", TypeIdInt32(), &fss);
    SetFrameIndexOffsets(g, *d, format, offsets, 0);
    aaf::Ptr<aaf::Object> mob;
    ASSERT_EQ(dict.CreateInstance(g.GetClassDef(CVrkNLEAvidGeneratorImpl::kSourceMob), mob), 0);
    // The id is 32 copies of one byte, so calls within a test need different numbers to get
    // different mobs.
    mob->At(aaf::pid::kMobId, aaf::sf::kData).data.assign(32, mobNumber);
    aaf::Property& p = mob->At(0x4701, aaf::sf::kStrongRef);  // EssenceDescription
    p.name = u"EssenceDescription-4701";
    p.object = d;
    ASSERT_EQ(g.File().AddMob(mob), 0);
  }
  std::string DictionaryDump() {
    // Works on a copy of the root, since the erase below would otherwise take the header out of
    // the file itself.
    aaf::Object copy = g.File().Root() ? *g.File().Root() : aaf::Object{};
    // Only the definitions: the mobs differ between passes.
    copy.properties.erase(std::remove_if(copy.properties.begin(), copy.properties.end(),
                                         [](const aaf::Property& p) { return p.pid == aaf::pid::kRootHeader; }),
                          copy.properties.end());
    aaf::Ptr<aaf::Object> dictionary;
    g.File().GetDictionary(dictionary);
    return aaf::Dump(copy) + aaf::Dump(*dictionary);
  }
  // A value found in this text has survived the binary format and not just memory. An unreadable
  // image gives an empty string, in which later searches find nothing. The raw bytes are handed
  // out on request for a reopen.
  std::string SavedDump(std::vector<uint8_t>* image = nullptr) {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    g.SaveToBuffer(bytes, size);
    aaf::Ptr<aaf::Object> root;
    EXPECT_EQ(aaf::ReadImage(bytes.get(), size, root), 0);
    if (image) image->assign(bytes.get(), bytes.get() + size);
    return root ? aaf::Dump(*root) : "";
  }

  CVrkNLEAvidGeneratorImpl g;
};

// The offset is 2^32 + 16 = 4294967312, too big for 32 bits: the 32-bit property must show the low
// half, 16, and the 64-bit one the whole value. A second round in the same file has to find the
// definitions of the first.
TEST_F(DescriptorProperties, TheFirstDescriptorRegistersTheExtensionsOnceAndTheValuesSurviveASave) {
  AddVideoDescriptor(1, qvn::media::OvxVideoCodec::kXdcamHd, {(int64_t{1} << 32) + 16});
  aaf::Ptr<aaf::Object> mpeg;
  EnsureMpeg2SoundDescriptor(g, mpeg);
  aaf::Dictionary& dict = g.Dictionary();
  EXPECT_EQ(dict.StoredCount(aaf::pid::kContainerDefinitions), 2u);
  EXPECT_EQ(dict.StoredCount(aaf::pid::kCodecDefinitions), 1u);
  EXPECT_EQ(dict.StoredCount(aaf::pid::kClassDefinitions), 2u) << "the extended CDCI class and the MPEG audio class";
  const std::string once = DictionaryDump();

  AddVideoDescriptor(2, qvn::media::OvxVideoCodec::kXdcamHd, {(int64_t{1} << 32) + 16});
  aaf::Ptr<aaf::Object> again;
  EnsureMpeg2SoundDescriptor(g, again);
  EXPECT_EQ(again, mpeg);
  EXPECT_EQ(DictionaryDump(), once) << "a second clip registers nothing";

  std::vector<uint8_t> image;
  const std::string dump = SavedDump(&image);
  for (const char* line : {"OffsetToFrameIndexes: 16\n", "OffsetToFrameIndexes64: 4294967312\n", "ResolutionID: 4074\n",
                           "FrameSampleSize: 0\n", "Name: \"MXF\"\n", "Name: \"MPEG2SoundDescriptor\"\n",
                           "ParentClass: -> {0D010101-0101-4200-060E-2B3402060101}\n",
                           "FileDescriptorClass: -> {0D010101-0101-5E00-060E-2B3402060101}\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << dump;

  // Reopened, the file knows its extensions: writing once more registers nothing.
  AAFFileHolder holder = OpenAAFFromBuffer(image.data(), static_cast<uint32_t>(image.size()));
  aaf::Ptr<aaf::Dictionary> reopened;
  ASSERT_EQ(holder.file->GetDictionary(reopened), 0);
  aaf::Ptr<aaf::Object> cdci, prop, container;
  ASSERT_EQ(reopened->LookupClassDef(aaf::cls::CDCIDescriptor(), cdci), 0);
  ASSERT_EQ(reopened->LookupPropertyDef(cdci, OffsetToFrameIndexes64Property(), prop), 0);
  EXPECT_EQ(reopened->LookupContainerDef(MxfContainerDefB(), container), 0);
  std::vector<aaf::Ptr<aaf::Object>> mobs;
  ASSERT_EQ(holder.file->GetMobs(aaf::MobKind::Source, mobs), 0);
  ASSERT_EQ(mobs.size(), 2u);
  aaf::Object& descriptor = *mobs[0]->Find(0x4701)->object;
  const int32_t res = 4073;
  // Only the first mob's descriptor changes to 4073, so the dump after the second save has to
  // contain both numbers. A class count still at 2 shows that the write found the stored
  // definition.
  SetAvidIntegerProperty(*reopened, cdci, descriptor, ResolutionIdProperty(), u"ResolutionID", TypeIdInt32(), &res);
  EXPECT_EQ(reopened->StoredCount(aaf::pid::kClassDefinitions), 2u);
  std::unique_ptr<uint8_t[]> out;
  uint32_t size = 0;
  SaveAAFToBuffer(holder, out, size);
  aaf::Ptr<aaf::Object> root;
  ASSERT_EQ(aaf::ReadImage(out.get(), size, root), 0);
  const std::string after = aaf::Dump(*root);
  EXPECT_NE(after.find("ResolutionID: 4073\n"), std::string::npos) << "overwritten, under the same pid";
  EXPECT_NE(after.find("ResolutionID: 4074\n"), std::string::npos) << "the other clip's";
}

// An offset is written when the format is long GOP and the list has an entry at the track index.
// {7, big} with track 1 must pick big and not 7; {big} with track 1 is past the end and writes
// nothing.
TEST_F(DescriptorProperties, FrameIndexOffsetsOnlyForLongGopFormatsWithAnOffsetOfTheTrack) {
  const int64_t big = (int64_t{1} << 32) + 16;
  using qvn::media::OvxVideoCodec;
  struct Case {
    qvn::media::OvxVideoCodec format;
    std::vector<int64_t> offsets;
    size_t track;
    bool written;
  } cases[] = {{OvxVideoCodec::kXdcamHd, {big}, 0, true}, {OvxVideoCodec::kH264, {7, big}, 1, true}, {OvxVideoCodec::kDnxhd, {big}, 0, false},
               {OvxVideoCodec::kXdcamHd, {}, 0, false},   {OvxVideoCodec::kH264, {big}, 1, false}};
  for (const Case& c : cases) {
    aaf::Ptr<aaf::Object> d = NewCdci();
    SetFrameIndexOffsets(g, *d, c.format, c.offsets, c.track);
    // A new CDCI instance carries no properties, so the 2 are exactly the 32-bit and the 64-bit
    // offset.
    EXPECT_EQ(d->properties.size(), c.written ? 2u : 0u) << c.format << " track " << c.track;
    if (!c.written) continue;
    aaf::Ptr<aaf::Object> p32, p64;
    const auto& cdci = g.GetClassDef(CVrkNLEAvidGeneratorImpl::kCDCIDescriptor);
    ASSERT_EQ(g.Dictionary().LookupPropertyDef(cdci, OffsetToFrameIndexesProperty(), p32), 0);
    ASSERT_EQ(g.Dictionary().LookupPropertyDef(cdci, OffsetToFrameIndexes64Property(), p64), 0);
    // Reads the pid from the definition, low byte first, so the test need not assume which number
    // the dictionary gave an extension property. Bytes 0x34 and 0x12 make 0x1234.
    const auto pidOf = [](const aaf::Object& def) {
      const auto& v = def.Find(aaf::pid::kLocalIdentification)->data;
      return static_cast<uint16_t>(v[0] | (v[1] << 8));
    };
    // 2^32 + 16 is 0x100000010. Stored low byte first it is 16, 0, 0, 0, 1, 0, 0, 0, and the
    // 32-bit property keeps the first four bytes.
    EXPECT_EQ(d->Find(pidOf(*p32))->data, (std::vector<uint8_t>{16, 0, 0, 0}));
    EXPECT_EQ(d->Find(pidOf(*p64))->data, (std::vector<uint8_t>{16, 0, 0, 0, 1, 0, 0, 0}));
  }
}

TEST_F(DescriptorProperties, TheMpegAudioClassDerivesFromSoundAndTakesItsBitRate) {
  aaf::Ptr<aaf::Object> mpeg, d;
  EnsureMpeg2SoundDescriptor(g, mpeg);
  aaf::Dictionary& dict = g.Dictionary();
  ASSERT_EQ(dict.CreateInstance(mpeg, d), 0);
  EXPECT_TRUE(dict.IsA(*d, aaf::cls::SoundDescriptor()));
  EXPECT_TRUE(dict.IsA(*d, aaf::cls::FileDescriptor()));
  EXPECT_FALSE(dict.IsA(*d, aaf::cls::DigitalImageDescriptor()));
  const int32_t rate = 384000;
  SetAvidIntegerProperty(dict, mpeg, *d, BitRateProperty(), u"BitRate", TypeIdInt32(), &rate);
  aaf::Ptr<aaf::Object> codec;
  ASSERT_EQ(dict.LookupCodecDef(Mpeg2SoundDescriptorCodec(), codec), 0);
  EXPECT_NE(aaf::Dump(*codec).find("stream \"DataDefinitions-2302 index\""), std::string::npos) << aaf::Dump(*codec);
  EXPECT_EQ(dict.StoredCount(aaf::pid::kDataDefinitions), 1u) << "the sound definition the codec refers to";
}

// The steps share d and g and depend on their order: an unknown type and an unknown container
// raise, a failed registration stays silent, and repeating the registration repairs it.
TEST_F(DescriptorProperties, CheckedFailuresRaiseTheResultText) {
  aaf::Ptr<aaf::Object> d = NewCdci();
  const auto& cdci = g.GetClassDef(CVrkNLEAvidGeneratorImpl::kCDCIDescriptor);
  const int32_t v = 1;
  aaf::Auid unknownType;
  aaf::ParseAuid("{01019900-0000-0000-060E-2B3401040101}", unknownType);
  // ADD_FAILURE is reached when nothing is thrown. rfind with position 0 can match only at the
  // start, so a result of 0 means that the message begins with the given text.
  try {
    SetAvidIntegerProperty(g.Dictionary(), cdci, *d, ResolutionIdProperty(), u"ResolutionID", unknownType, &v);
    ADD_FAILURE() << "an unknown type was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("AAF error: 0x80120106 AAFRESULT_OBJECT_NOT_FOUND ", 0), 0u) << e.what();
  }
  // The MXF definitions not registered yet: the container look-up fails.
  PictureClip clip{qvn::media::OvxVideoCodec::kAvcIntra100P, {50, 1}, 720, 1280, 1280, 6, 0, 0};
  EXPECT_THROW(SetVideoContainerFormat(clip, g, clip.editRate, *d), std::runtime_error);
  EXPECT_EQ(d->Find(aaf::pid::kContainerFormat), nullptr);
  // A registration that fails is not checked: the first definition stays
  // missing until its container is looked up for a descriptor.
  aaf::FailNthCall("Register", 1, aaf::res::kNoMemory);
  EXPECT_NO_THROW(EnsureMxfContainerDefs(g));
  // Two definitions are tried and the injected error takes the first, so one is stored. The
  // 720-line intra clip needs the missing one, the long-GOP clip further down the stored one.
  EXPECT_EQ(g.Dictionary().StoredCount(aaf::pid::kContainerDefinitions), 1u);
  try {
    SetVideoContainerFormat(clip, g, clip.editRate, *d);
    ADD_FAILURE() << "a missing container was set";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("AAF error: 0x80120106 AAFRESULT_OBJECT_NOT_FOUND Avid\\VrkNLEAvidPictureFormat ", 0), 0u)
        << e.what();
  }
  PictureClip longGop{qvn::media::OvxVideoCodec::kXdcamHd, {25, 1}, 540, 1920, 1920, 3, 0, 0};
  EXPECT_NO_THROW(SetVideoContainerFormat(longGop, g, longGop.editRate, *d));
  // The next clip's call registers the missing one.
  EnsureMxfContainerDefs(g);
  EXPECT_NO_THROW(SetVideoContainerFormat(clip, g, clip.editRate, *d));
}

}  // namespace
}  // namespace nle::avid
