/*
 * Checks which media type, detail and result code the identifier gives for known input. Some tests
 * run the whole identifier over a file in a temporary folder, so tester order, file reading and
 * result codes all take part. Others put one tester on a head in memory with no file reader behind
 * it, which isolates its byte rules and shows what it answers when it cannot look past the head.
 * Both ways end in the same small result record, which the tables of cases are compared with. The
 * heads are synthetic except for a few MXF files that ffmpeg writes during the test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/identify/MediaIdentifier.h"
#include "vrkdatareader/identify/tests/HeadBuilder.h"

using qvn::media::MediaFile;

namespace {

using namespace identifytest;
using K = VrkMediaIdentifier;

// The fields start at -1, a value no case expects, so an output that the call left alone can be
// told from one set to type 0.
struct Found {
  int32_t code = -1;
  MediaFileType type = qvn::media::MediaFileOf(-1);
  VrkDataReader::_VideoDataType detail = qvn::media::VideoDataTypeOf(-1);
};

// SetFileName has to come before Identify, because it fixes the path and the order of the testers.
// The identifier dies on return, so only plain values leave this function.
Found IdentifyFile(const std::string& path) {
  VrkMediaIdentifier id;
  id.SetFileName(path);
  Found f;
  f.code = id.Identify(&f.type, &f.detail);
  return f;
}

// The name matters as well as the bytes: its extension decides which tester sees the file first.
Found IdentifyBytes(qvn::testsupport::TempDir& dir, const std::string& name, const Bytes& bytes) {
  dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
  return IdentifyFile(dir.FileString(name));
}

// One tester on a head in memory (no file behind it).
Found RunTester(MediaTester& tester, const Bytes& head) {
  // The tester gets a bare pointer to the head, so the bytes must live until GetResult is done.
  // With a null reader and no shared file, a tester that wants to open a data reader or seek has
  // nothing to use and must answer from the head alone.
  tester.SetContext(nullptr, head.data(), static_cast<uint32_t>(head.size()));
  Found f;
  f.code = tester.GetResult(&f.type, &f.detail);
  return f;
}

// A fresh tester for each head, since a MediaTester keeps its analysed flag, result and context as
// members.
Found Mxf(const Bytes& head) {
  MxfTester t;
  return RunTester(t, head);
}

TEST(MediaIdentifier, TheExtensionOrdersTheTesters) {
  // Each order lists the tester tried first at the front. Compared with the path without an
  // extension, .mxf brings kProxy, kTrimlock and kMxf to the front, and .MOV lifts kQT from fifth
  // to second place, behind kRawIMX. The other testers keep their relative order, and the case of
  // the extension does not count.
  struct Case {
    const char* name;
    std::vector<int32_t> order;
  } cases[] = {
      {"/x/clip.mxf", {K::kProxy, K::kTrimlock, K::kMxf, K::kRawIMX, K::kAAF, K::kMPEG, K::kQT, K::kXML, K::kMPEGES, K::kDVDIF, K::kRiff}},
      {"/x/CLIP.MXF", {K::kProxy, K::kTrimlock, K::kMxf, K::kRawIMX, K::kAAF, K::kMPEG, K::kQT, K::kXML, K::kMPEGES, K::kDVDIF, K::kRiff}},
      {"/x/clip.MOV", {K::kRawIMX, K::kQT, K::kAAF, K::kProxy, K::kMPEG, K::kXML, K::kTrimlock, K::kMxf, K::kMPEGES, K::kDVDIF, K::kRiff}},
      // No '.': the whole path is the extension, which names no tester.
      {"/x/clip", {K::kRawIMX, K::kAAF, K::kProxy, K::kMPEG, K::kQT, K::kXML, K::kTrimlock, K::kMxf, K::kMPEGES, K::kDVDIF, K::kRiff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VrkMediaIdentifier id;
    // The order is ready after SetFileName alone; nothing is opened, so these paths need not
    // exist.
    id.SetFileName(c.name);
    EXPECT_EQ(id.TesterOrder(), c.order);
  }
}

// A priority set by the caller moves its tester among those of its naming
// rank, for every path set afterwards.
TEST(MediaIdentifier, TesterPriorityReordersItsRank) {
  VrkMediaIdentifier id;
  // Priority 5 moves kMxf from third to first place, ahead of kProxy and kTrimlock, which .mxf
  // also brings forward. It must be set before SetFileName, which builds the order.
  id.SetTesterPriority(K::kMxf, 5);
  id.SetFileName("/x/clip.MXF");
  EXPECT_EQ(id.TesterOrder(), (std::vector<int32_t>{K::kMxf, K::kProxy, K::kTrimlock, K::kRawIMX, K::kAAF, K::kMPEG,
                                                    K::kQT, K::kXML, K::kMPEGES, K::kDVDIF, K::kRiff}));
  // Back at 0, kMxf returns to its third place (index 2), but only once another path is set.
  id.SetTesterPriority(K::kMxf, 0);
  id.SetFileName("/x/other.mxf");
  EXPECT_EQ(id.TesterOrder().front(), K::kProxy);
  EXPECT_EQ(id.TesterOrder().at(2), K::kMxf);
}

TEST(MediaIdentifier, ResultCodes) {
  qvn::testsupport::TempDir dir;
  // No file: no reader for it.
  EXPECT_EQ(IdentifyFile(dir.FileString("missing.mxf")).code, 3);
  // A file no tester takes.
  Found f = IdentifyBytes(dir, "noise.bin", Bytes(5000, 0x5A));
  // Code 2 means the file was read and refused by every tester, unlike the 3 above, where there
  // was nothing to read.
  EXPECT_EQ(f.code, 2);
  EXPECT_EQ(f.type, qvn::media::MediaFileOf(-1));  // untouched
  // An empty file can still be opened, and reading no bytes is not a failed read: the answer is 2,
  // not 3 or 10.
  EXPECT_EQ(IdentifyBytes(dir, "empty.xml", {}).code, 2);
}

TEST(MediaIdentifier, ScanningTestersNeedMoreThan1880BytesAfterTheStart) {
  qvn::testsupport::TempDir dir;
  // Only the form type at byte 8 is set; the RIFF size stays 0, which the tester accepts.
  Bytes wave;
  PutText(wave, 0, "RIFF");
  PutText(wave, 8, "WAVE");
  struct Case {
    const char* what;
    Bytes head;
    MediaFileType type;  // at 1881 bytes; at 1880 nothing
  } cases[] = {
      {"RIFF", wave, MediaFile::kWave},
      {"transport stream", Packets(188, 10, 1881), MediaFile::kTs},
      {"MXF partition", MxfHead("0101", {"060E2B34040101010D01030102010201"}, {}, 1), MediaFile::kImx},
  };
  // Both sizes carry the same signature, so length alone decides. The ten sync bytes of the
  // transport stream, for example, lie at 0 to 1692 and survive the cut to 1880. The filler 0x11
  // is neither a sync byte (0x47) nor part of a start code.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes small = c.head;
    small.resize(1880, 0x11);
    EXPECT_EQ(IdentifyBytes(dir, "small.bin", small).code, 2);
    Bytes big = c.head;
    big.resize(1881, 0x11);
    const Found f = IdentifyBytes(dir, "big.bin", big);
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.type, c.type);
  }
  // The non-scanning testers take short files.
  Bytes aaf(100, 0);
  // Three letters at byte 8 of an otherwise zero file of 100 bytes are enough here, far below the
  // 1881 the scanning testers ask for.
  PutText(aaf, 8, "AAF");
  const Found f = IdentifyBytes(dir, "short.aaf", aaf);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.type, MediaFile::kAaf);
}

// A reader given at construction is read in place of the path's file.
TEST(MediaIdentifier, AReaderGivenAtConstructionIsReadInPlaceOfThePath) {
  Bytes aaf(100, 0);
  PutText(aaf, 8, "AAF");
  // The path must not exist: the code 3 at the end then proves that the 0 before it came from the
  // bytes in memory. The name still supplies the extension.
  const std::string path = "/nonexistent/short.aaf";
  VrkMediaIdentifier given(std::make_unique<CMemoryFileReader>(std::vector<uint8_t>(aaf.begin(), aaf.end()), path));
  given.SetFileName(path);
  Found f;
  f.code = given.Identify(&f.type, &f.detail);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.type, MediaFile::kAaf);
  EXPECT_EQ(IdentifyFile(path).code, 3);  // without it: no file, no reader
}

TEST(MediaIdentifier, AviFourCCsAndTheMmesDetails) {
  // The MMES rows show how the detail is chosen. A usable maximum byte rate goes first: 3750000
  // bytes per second (30 Mbit/s) gives 6, and 5000000 (40 Mbit/s) gives 7 although the suggested
  // buffer is 999999. With a rate of 0 or 1 the suggested buffer size decides: 125125 gives 6,
  // 160000 gives 7 and 300000 gives 8. Without a main header the answer is 8.
  struct Case {
    Bytes head;
    MediaFileType type;
    int32_t detail;
  } cases[] = {
      {AviHead("dvsd", "dvsd"), MediaFile::kAviDv, 3},
      {AviHead("xxxx", "DV25"), MediaFile::kAviDv, 4},  // the compression FourCC when the handler says nothing
      {AviHead("dv50", "none"), MediaFile::kAviDv, 5},  // else the handler's
      {AviHead("dvhd", "dvhd", 0, 0, true, "iavs"), MediaFile::kAviDv, 10},
      {AviHead("M701", "M701"), MediaFile::kAviMatroxHd, 18},
      {AviHead("MMES", "MMES", 0, 125125), MediaFile::kAviImx, 6},
      {AviHead("MMES", "MMES", 3750000, 0), MediaFile::kAviImx, 6},
      {AviHead("MMES", "MMES", 5000000, 999999), MediaFile::kAviImx, 7},
      {AviHead("MMES", "MMES", 1, 160000), MediaFile::kAviImx, 7},
      {AviHead("MMES", "MMES", 1, 300000), MediaFile::kAviImx, 8},
      {AviHead("MMES", "MMES", 0, 0, false), MediaFile::kAviImx, 8},             // no main header
      {AviHead("abcd", "abcd"), MediaFile::kAviUnknown, 0},                      // an unknown codec
      {AviHead("dvsd", "dvsd", 0, 0, true, "auds"), MediaFile::kAviUnknown, 0},  // not a video stream
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    RiffTester t;
    const Found f = RunTester(t, cases[i].head);
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.type, cases[i].type);
    EXPECT_EQ(f.detail, qvn::media::VideoDataTypeOf(cases[i].detail));
  }
  // Some other RIFF form is accepted as type 0.
  Bytes other = AviHead("dvsd", "dvsd");
  // Only the form type at byte 8 changes; the DV stream list behind it stays. Code 0 with type 0
  // shows that acceptance does not mean the type is known, so callers have to look at both.
  PutText(other, 8, "CDXA");
  RiffTester t;
  const Found f = RunTester(t, other);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.type, MediaFile::kUnknown);
}

TEST(MediaIdentifier, TransportPacketsOf188And204Bytes) {
  // Nine packets of 188 bytes put the last sync byte at 1504, so position 1692, where the tenth
  // belongs, holds the filler 0x11. In the shifted row the scan has to move on to byte 37 before
  // the spacing fits.
  struct Case {
    Bytes head;
    int32_t code;
    MediaFileType type;
  } cases[] = {
      {Packets(188, 12), 0, MediaFile::kTs},           {Packets(204, 12), 0, MediaFile::kTs204},
      {Packets(188, 12, 4000, 37), 0, MediaFile::kTs},  // found by the scan
      {Packets(188, 9), 2, MediaFile::kUnknown},        // the sync bytes stop before ten packets
      {Packets(204, 9), 2, MediaFile::kUnknown},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    MPEGTester t;
    const Found f = RunTester(t, cases[i].head);
    EXPECT_EQ(f.code, cases[i].code);
    // The type in a refused row is only a filler; it is compared after code 0 alone.
    if (f.code == 0) {
      EXPECT_EQ(f.type, cases[i].type);
    }
  }
}

TEST(MediaIdentifier, ElementaryStreamStarts) {
  // A sequence header is 12 bytes long when the two lowest bits of byte 11 are clear, as in 00
  // here, so the next start code must stand at 12.
  Bytes seq = Hex("000001B3 16012024 FFFFE000 000001B8");  // no matrices: next code at 12
  // Bit 0x02 of byte 11 announces the 64-byte intra matrix: 12 + 64 = 76.
  Bytes intra = Hex("000001B3 16012024 FFFFE002");         // intra matrix: next code at 76
  intra.resize(76, 0x10);
  Append(intra, Hex("000001B8"));
  Bytes wrongIntra = intra;
  // After an intra matrix, the flag for the second matrix is the lowest bit of byte 75. Turning
  // 0x10 into 0x11 sets it and moves the expected code on by another 64 bytes, so the real one at
  // 76 no longer counts.
  wrongIntra[75] = 0x11;  // both matrices announced: the code would be at 140
  struct Case {
    Bytes head;
    MediaFileType type;  // 0: refused
  } cases[] = {
      {seq, MediaFile::kEsVideo},
      {intra, MediaFile::kEsVideo},
      {wrongIntra, MediaFile::kUnknown},
      {Hex("000001B8 00000000 000001 00"), MediaFile::kEsVideo},
      {Hex("000001E0 0000"), MediaFile::kPesVideo},
      {Hex("000001C0 0000"), MediaFile::kPesAudio},
      {Hex("000001BA 44000400"), MediaFile::kPsMpeg2},
      {Hex("000001BA 21000100"), MediaFile::kPsMpeg1},
      {Hex("000001BA 00000000"), MediaFile::kUnknown},
      {Hex("000001B5 00000000"), MediaFile::kUnknown},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Bytes head = cases[i].head;
    // Padding to 200 keeps offset 140 inside the head. The row with both matrices is then refused
    // because 0x33 is no start code, not because the data ran out.
    Pad(head, 200, 0x33);
    MPEGESTester t;
    const Found f = RunTester(t, head);
    EXPECT_EQ(f.code, cases[i].type != MediaFile::kUnknown ? 0 : 2);
    if (cases[i].type != MediaFile::kUnknown) {
      EXPECT_EQ(f.type, cases[i].type);
    }
  }
}

// MPEG-1 Layer II frames of 128 kbit/s at 48 kHz (384 bytes) and AC-3 frames
// of 48 kHz, code 8 (256 bytes).
TEST(MediaIdentifier, AudioElementaryStreamsNeedFiveMatchingFollowers) {
  // Writes COUNT copies of the header, LENGTH bytes apart, and leaves out any that would cross the
  // end. With size 1925 the sixth header would take bytes 1920 to 1925, one too many, so only five
  // are written.
  auto frames = [](const Bytes& header, size_t length, int count, size_t size) {
    Bytes b(size, 0x00);
    for (int i = 0; i < count && i * length + header.size() <= size; ++i)
      std::copy(header.begin(), header.end(), b.begin() + i * length);
    return b;
  };
  // Byte 2 is 84: bit-rate index 8 is 128 kbit/s and the next two bits, 01, mean 48 kHz. The frame
  // length is 144 * 128000 / 48000 = 384 bytes.
  const Bytes mp2 = Hex("FFFD8400 0000");
  // Byte 4 is 08: the top two bits, 00, mean 48 kHz and the low six give size code 8, which is 64
  // kbit/s. A frame of 1536 samples lasts 32 ms, hence 256 bytes.
  const Bytes ac3 = Hex("0B770000 0840");
  struct Case {
    Bytes head;
    int32_t code;
    MediaFileType type;
  } cases[] = {
      {frames(mp2, 384, 6, 4000), 0, MediaFile::kEsAudio},
      {frames(mp2, 384, 5, 4000), 2, MediaFile::kUnknown},  // the fifth follower is missing
      {frames(mp2, 384, 6, 1925), 2, MediaFile::kUnknown},  // too short for five frames
      {frames(ac3, 256, 6, 4000), 0, MediaFile::kEsAc3},
      {frames(ac3, 256, 5, 4000), 2, MediaFile::kUnknown},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    MPEGESTester t;
    const Found f = RunTester(t, cases[i].head);
    EXPECT_EQ(f.code, cases[i].code);
    if (f.code == 0) {
      EXPECT_EQ(f.type, cases[i].type);
    }
  }
}

TEST(MediaIdentifier, MxfEssenceLabelsAndPatterns) {
  const std::string mpegLongGop = "060E2B34040101020D01030102046001";
  const std::string bwfFrame = "060E2B34040101010D01030102060100";
  // A picture element with a sequence header whose bit-rate bytes are 49 3E.
  Bytes picture = Hex("060E2B34010201010D01030115010500 83000100 000001B3 2D0240 23 493E");
  // The 64 zero bytes keep the picture element away from the end of the partition pack, so it has
  // to be searched for. Its bit rate is an 18-bit field in units of 400 bit/s: 49 3E followed by
  // two zero bits is 75000, or 30 Mbit/s, which the case below expects as detail 6.
  Bytes tail(64, 0x00);
  Append(tail, picture);
  // The long GOP rows share one label and differ in what surrounds it: a picture's bit rate, an
  // MPEG-4 coding label, or whether another label follows. The last row announces 0x7FFFFFFF
  // labels in a head of 4000 bytes, so the walk has to stop at the end of the head and still keep
  // the label it found.
  struct Case {
    const char* what;
    Bytes head;
    MediaFileType type;
    int32_t detail;
  } cases[] = {
      {"D-10 50", MxfHead("0101", {"060E2B34040101010D01030102010201"}), MediaFile::kImx, 8},
      {"D-10 family in OP-Atom", MxfHead("1002", {"060E2B34040101010D0103010201027F"}), MediaFile::kOpAtom, 8},
      {"DNxHD clip-wrapped, OP-Atom", MxfHead("1002", {"060E2B340401010A0D01030102110200"}), MediaFile::kOpAtom, 14},
      {"the same in OP1a", MxfHead("0101", {"060E2B340401010A0D01030102110200"}), MediaFile::kMxfOp1aDnxhd, 14},
      {"10 03 counts as 10 02", MxfHead("1003", {"060E2B340401010A0D01030102110200"}), MediaFile::kOpAtom, 14},
      {"frame-wrapped DNxHD in OP-Atom: no entry", MxfHead("1002", {"060E2B340401010A0D01030102110100"}),
       MediaFile::kUnknown, 0},
      {"no known label", MxfHead("0101", {"060E2B34040101010D010301FFFFFFFF"}), MediaFile::kUnknown, 0},
      {"MPEG audio elements", MxfHead("0101", {"060E2B34040101020D01030102044001"}), MediaFile::kMxfMpegAudioEs, 16},
      {"MPEG video elements", MxfHead("0101", {"060E2B34040101020D0103010204E001"}), MediaFile::kMxfMpegEs, 16},
      {"a later label overrides",
       MxfHead("0101", {"060E2B34040101010D01030102010201", "060E2B34040101010D01030102025002"}), MediaFile::kP2Video,
       5},
      {"long GOP with BWF audio and bit rate 49 3E", MxfHead("0101", {mpegLongGop, bwfFrame}, tail),
       MediaFile::kMxfOp1aImx, 6},
      {"long GOP, last label, no picture", MxfHead("0101", {bwfFrame, mpegLongGop}), MediaFile::kMxfOp1aImx, 8},
      {"long GOP with MPEG-4 picture coding",
       MxfHead("0101", {mpegLongGop, "060E2B34040101010D010301FFFFFFFF"}, Hex("0000 060E2B34040101030401020201200204")),
       MediaFile::kMxfOp1aMpeg4, 12},
      {"long GOP followed by another label", MxfHead("0101", {mpegLongGop, "060E2B34040101010D010301FFFFFFFF"}),
       MediaFile::kHdXdcam, 13},
      // The deep analysers that open a reader fall back without a file.
      {"archive label, no archive to open", MxfHead("0101", {"060E2B34020501010D01030118010201"}), MediaFile::kUnknown,
       1},
      {"AVC-Intra label, no reader", MxfHead("0101", {"060E2B34040101010D01030102106001"}), MediaFile::kOp1aAvcIntra,
       23},
      {"batch count beyond the head", MxfHead("0101", {"060E2B34040101010D01030102010201"}, {}, 4000, 0x7FFFFFFF),
       MediaFile::kImx, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Found f = Mxf(c.head);
    // Rows without a known label expect 0 too: finding a header partition is enough to accept the
    // file, and the type then stays kUnknown.
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.detail, qvn::media::VideoDataTypeOf(c.detail));
  }
}

TEST(MediaIdentifier, P2VideoFilesAreOPAtomByTheIdentifierAfterThePrimer) {
  const std::string p2Label = "060E2B34040101020D01030102026102";  // entry: type 14, detail 10
  // The primer is a 16-byte key, the length byte 10 (16) and 16 zero bytes of value.
  Bytes primer = Hex("060E2B34020501010D01020101050100 10 00000000000000000000000000000000");
  Bytes withId = Hex("00000000");
  Append(withId, primer);
  // Two filler bytes stand between primer and identifier, so the identifier need not follow
  // directly.
  Append(withId, Hex("1111 26FAD9D04E6642F5BF480FC6FA4198AB"));
  Bytes primerOnly = Hex("00000000");
  Append(primerOnly, primer);
  EXPECT_EQ(Mxf(MxfHead("1002", {p2Label}, withId)).type, MediaFile::kOpAtom);
  EXPECT_EQ(Mxf(MxfHead("1002", {p2Label}, primerOnly)).type, MediaFile::kP2Video);
  // The identifier too far after the primer.
  Bytes far = primerOnly;
  // The gap grows from 2 to 300 bytes. The type then stays the one the label gives, as if the
  // identifier were absent.
  far.resize(far.size() + 300, 0);
  Append(far, Hex("26FAD9D04E6642F5BF480FC6FA4198AB"));
  EXPECT_EQ(Mxf(MxfHead("1002", {p2Label}, far)).type, MediaFile::kP2Video);
}

TEST(MediaIdentifier, MxfHeadsCutShort) {
  // The partition pack does not fit the head: refused.
  Bytes head = MxfHead("0101", {"060E2B34040101010D01030102010201"}, {}, 0);
  Bytes cut(head.begin(), head.begin() + 100);
  Bytes padded(2000, 0x00);
  std::copy(cut.begin(), cut.end(), padded.end() - 100);
  EXPECT_EQ(Mxf(padded).code, 2);
  // Long enough to be scanned, but without a partition key anywhere.
  EXPECT_EQ(Mxf(Bytes(4000, 0)).code, 2);
}

// CODEC is inserted as raw markup, so a case can pass a Codec element with a Class attribute, a
// CodecType element or a long comment in front.
std::string P2Xml(const std::string& codec, const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">"
         "<ClipContent><ClipName>0001AB</ClipName><EssenceList><Video>" + codec + "</Video></EssenceList>" + extra +
         "</ClipContent></P2Main>\n";
}

TEST(MediaIdentifier, XmlRoots) {
  // These cases go through real files, because the XML tester parses the whole file and not the
  // head it is handed.
  qvn::testsupport::TempDir dir;
  const std::string link =
      "<?xml version=\"1.0\"?><OvxLink><UmID>abc</UmID><OvxNumber>3</OvxNumber><ClipNumber>12</ClipNumber>"
      "<CameraId>B</CameraId>"
      "<InTC>0</InTC><OutTC>100</OutTC><ShortInTC>0</ShortInTC><ShortOutTC>100</ShortOutTC><OffsetTC>0</OffsetTC>"
      "<VideoCodec>8</VideoCodec><NbVideoChannels>1</NbVideoChannels><VideoFormat>268435456</VideoFormat>"
      "<NbAudioChannels>4</NbAudioChannels></OvxLink>";
  struct Case {
    const char* what;
    std::string text;
    MediaFileType type;
    int32_t detail;
  } cases[] = {
      {"DV25 4:2:0", P2Xml("<Codec>DV25_420</Codec>"), MediaFile::kP2, 3},
      {"DV25 4:1:1", P2Xml("<Codec>DV25_411</Codec>"), MediaFile::kP2, 4},
      {"DV50", P2Xml("<Codec>DV50_422</Codec>"), MediaFile::kP2, 5},
      {"DVCPRO HD 720", P2Xml("<Codec>DV100_720p</Codec>"), MediaFile::kP2, 11},
      {"DVCPRO HD 1080", P2Xml("<Codec>DV100_1080/59.94i</Codec>"), MediaFile::kP2, 10},
      {"AVC-Intra 50", P2Xml("<Codec Class=\"50\">AVC-I_1080/59.94i</Codec>"), MediaFile::kP2, 31},
      {"AVC-Intra 100", P2Xml("<Codec Class=\"100\">AVC-I_1080/59.94i</Codec>"), MediaFile::kP2, 23},
      {"CodecType when Codec is missing", P2Xml("<CodecType>DV50_422</CodecType>"), MediaFile::kP2, 5},
      {"P2 without a namespace",
       "<?xml version=\"1.0\"?><P2Main><ClipContent><Codec>DV25_411</Codec></ClipContent></P2Main>", MediaFile::kP2, 4},
      {"FTP clip link", "<?xml version=\"1.0\"?><OvxFtpClip><Path>x</Path></OvxFtpClip>", MediaFile::kOvxFtpLink, 0},
      {"multi-stream", "<?xml version=\"1.0\"?><VrkMultiStream><VideoStream/></VrkMultiStream>",
       MediaFile::kVrkMultiStream, 24},
      {"unknown root", "<?xml version=\"1.0\"?><Other/>", MediaFile::kUnknown, 0},
      {"not well formed", "<?xml version=\"1.0\"?><P2Main>", MediaFile::kUnknown, 0},
      {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><OvxFtpClip/>", MediaFile::kOvxFtpLink, 0},
      {"complete clip link", link, MediaFile::kOvxXmlLink, 14},  // DNxHD from the codec number, no gateway asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.WriteFile("c.xml", c.text);
    const Found f = IdentifyFile(dir.FileString("c.xml"));
    // Code 0 holds for the unknown root and for the text that is not well formed as well; only
    // type 0 tells them from a recognised document.
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.detail, qvn::media::VideoDataTypeOf(c.detail));
  }
}

TEST(MediaIdentifier, TheWholeXmlFileIsParsedNotOnlyTheHead) {
  qvn::testsupport::TempDir dir;
  // The codec element lies well beyond the 64 KB head.
  const std::string filler = "<!--" + std::string(100000, 'x') + "-->";
  // The comment of 100000 characters pushes the codec past the 65536 bytes of the head while the
  // file stays well under kMaxXmlSize.
  std::string text = P2Xml(filler + "<Codec>DV50_422</Codec>");
  dir.WriteFile("big.xml", text);
  const Found f = IdentifyFile(dir.FileString("big.xml"));
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.type, MediaFile::kP2);
  EXPECT_EQ(f.detail, qvn::media::VideoDataType::kDvcPro50);
}

TEST(MediaIdentifier, RawImxNeedsTheSignatureInFiveMoreFrames) {
  const Bytes signature = Hex(
      "000001B3 2D026023 7A1223D8 000001B5 18540001 00800000 01B20001 01000702 00000001 B800");
  // Six frame slots of 0x45F80 (286592) bytes, with the signature at the start of the first FRAMES
  // of them. The second slot already lies beyond the 64 KB head, so the tester has to seek in the
  // file. The size is the same for any count, so a missing signature reads as zeros and not as the
  // end of the file.
  auto file = [&](int frames) {
    Bytes b(size_t(6) * 0x45F80, 0x00);
    for (int i = 0; i < frames; ++i) std::copy(signature.begin(), signature.end(), b.begin() + size_t(i) * 0x45F80);
    return b;
  };
  qvn::testsupport::TempDir dir;
  Found f = IdentifyBytes(dir, "a.imx", file(6));
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.type, MediaFile::kRawImx);
  f = IdentifyBytes(dir, "b.imx", file(5));
  // Only the type is checked. The file still starts with a sequence header followed by a start
  // code at byte 12, so another tester may accept it and the code need not be 2.
  EXPECT_NE(f.type, MediaFile::kRawImx);
}

// Whole files made by ffmpeg. Its AVC-Intra MXF describes the pictures with
// an MPEG video descriptor and an H.264 coding label: AVC-Intra, not XDCAM HD.
TEST(MediaIdentifier, FfmpegMxfFilesByTheirPictureCoding) {
  struct Case {
    const char* name;
    const char* args;
    MediaFileType type;
  } cases[] = {
      {"avci1080i.mxf",
       "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 4 -vf setfield=tff -c:v libx264 "
       "-avcintra-class 100 -pix_fmt yuv422p10le -flags +ildct+ilme -x264-params interlaced=1",
       MediaFile::kOp1aAvcIntra},
      {"avci720p.mxf",
       "-f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v 4 -c:v libx264 -avcintra-class 100 "
       "-pix_fmt yuv422p10le",
       MediaFile::kOp1aAvcIntra},
      {"xdcamhd.mxf",
       "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 12 -c:v mpeg2video -pix_fmt yuv422p "
       "-b:v 50M -g 12 -bf 2 -flags +ildct+ilme",
       MediaFile::kHdXdcam},
  };
  qvn::testsupport::TempDir dir;
  for (const Case& c : cases) {
    // Needs an ffmpeg with libx264 on the path of the shell.
    const auto made = qvn::testsupport::RunShell("ffmpeg -v error -y " + std::string(c.args) + " -f mxf '" +
                                                 dir.FileString(c.name) + "'");
    // Stops the whole test when ffmpeg fails, since there would be no proper file to identify.
    ASSERT_TRUE(made.Ok()) << made.err;
    const Found f = IdentifyFile(dir.FileString(c.name));
    EXPECT_EQ(f.code, 0) << c.name;
    EXPECT_EQ(f.type, c.type) << c.name;
  }
}

TEST(MediaIdentifier, ContextReaders) {
  IContextReader* base = nullptr;
  MSXMLWrapper2Reader xml(nullptr);
  base = &xml;
  uint32_t in = 7, out = 7;
  int32_t system = 7;
  // The call goes through the base pointer and reaches the default GetInOut, which this context
  // does not override.
  EXPECT_EQ(base->GetInOut(&in, &out, &system), 11);
  // All three outputs went in as 7, so a sum of 0 shows that they are cleared even when the call
  // is not supported.
  EXPECT_EQ(in + out + uint32_t(system), 0u);
  DataReaderContextReader empty;
  // This kind does support the call but has no reader: 4 instead of 11.
  EXPECT_EQ(empty.GetInOut(&in, &out, &system), 4);
  VrkDataReader::VideoInfo info;
  EXPECT_FALSE(empty.GetVideoInfo(&info));
  VrkDataReader::VideoInfo given;
  given.videoDataType = qvn::media::VideoDataType::kHdv;
  // Built from video information alone, the context answers from its cache, where the empty one
  // above has neither cache nor reader and returns false.
  DataReaderContextReader cached(given);
  ASSERT_TRUE(cached.GetVideoInfo(&info));
  EXPECT_EQ(info.videoDataType, qvn::media::VideoDataType::kHdv);
}

}  // namespace
