/*
 * Puts one OP-Atom writer in front of two implementations, one driven by the Avid toolkit and one
 * by libMXF. The constructor picks the implementation from the codec and a DNxHD switch, and the
 * choice stays for the writer's lifetime. The calls defined here are then passed on to it and
 * their results returned unchanged. A table entry lets the writer factories build the class by
 * name.
 */
#include "writers/avid/AvidOPAtomWriter.h"

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "writers/avid/AvidOPAtomWriterAMT.h"
#include "writers/avid/AvidOPAtomWriterLibMXF.h"

namespace {

std::unique_ptr<CVrkFormatWriter> MakeImplementation(qvn::media::OvxVideoCodec videoCodec, std::int32_t audioType,
                                                     std::int32_t audioBits, bool toolkitForDnxhd) {
  // The same function that callers can query makes the choice here, so its answer and the
  // implementation built cannot drift apart.
  if (CAvidOPAtomWriter::UsesToolkit(videoCodec, toolkitForDnxhd)) {
    // A server that cannot be started or reached refuses the target as the
    // factories' callers expect a writer to refuse.
    try {
      return std::make_unique<CAvidOPAtomWriterAMT>(videoCodec, audioType, audioBits);
    } catch (const std::exception& e) {
      // Keeps the original message inside the new error. The conversion covers the toolkit alone:
      // an exception from the libMXF constructor below passes through as it is.
      throw VrkCommon::FormatWriterError(
          4050, std::string("The Avid toolkit OP-Atom writer cannot start its server (") + e.what() + ")");
    }
  }
  return std::make_unique<CAvidOPAtomWriterLibMXF>(videoCodec, audioType, audioBits);
}

}  // namespace

// The implementation is created in the initializer list, so a refusal leaves the constructor as an
// exception and no half-built writer remains.
CAvidOPAtomWriter::CAvidOPAtomWriter(qvn::media::OvxVideoCodec videoCodec, std::int32_t audioType, std::int32_t audioBits,
                                     bool toolkitForDnxhd)
    : CVrkFormatWriter(VrkCommon::kFileFormatMxfOpAtomAvid),
      m_impl(MakeImplementation(videoCodec, audioType, audioBits, toolkitForDnxhd)) {}

CAvidOPAtomWriter::~CAvidOPAtomWriter() { m_impl.reset(); }

bool CAvidOPAtomWriter::UsesToolkit(qvn::media::OvxVideoCodec videoCodec, bool toolkitForDnxhd) {
  using qvn::media::OvxVideoCodec;
  // H.264 and XDCAM HD go to the toolkit whatever the flag says. The flag matters for DNxHD alone,
  // and other codecs go to libMXF.
  return videoCodec == OvxVideoCodec::kH264 || videoCodec == OvxVideoCodec::kXdcamHd ||
         (videoCodec == OvxVideoCodec::kDnxhd && toolkitForDnxhd);
}

// The handler is set on both objects, because the implementation is a writer with its own base
// class. Setting it on just one would leave the other without it.
void CAvidOPAtomWriter::SetReportHandler(VrkCommon::IReportHandler* handler) {
  m_impl->SetReportHandler(handler);
  CVrkFormatWriter::SetReportHandler(handler);
}

void CAvidOPAtomWriter::ConfigWriter(const char* writerConfig, const char* clipMetadata) {
  m_impl->ConfigWriter(writerConfig, clipMetadata);
}

std::string CAvidOPAtomWriter::GetWriterInfoXml() { return m_impl->GetWriterInfoXml(); }
int CAvidOPAtomWriter::Open(const std::string& path) { return m_impl->Open(path); }
int CAvidOPAtomWriter::Initialize(const WriterInit& init) { return m_impl->Initialize(init); }
void CAvidOPAtomWriter::CloseWriter() { m_impl->CloseWriter(); }

int CAvidOPAtomWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                       std::uint32_t samplesPerChannel, std::uint32_t channelCount) {
  return m_impl->WriteVideoFrame(picture, size, channels, samplesPerChannel, channelCount);
}

int CAvidOPAtomWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  // Takes a share of its own for the length of the call. The parameter is a reference, so the
  // frame would otherwise depend on the caller's pointer staying set until the write returns.
  const std::shared_ptr<const zok::ISampleContainer> held = frame;
  return m_impl->WriteFrame(held);
}

void CAvidOPAtomWriter::SetInOut(std::uint32_t in, std::uint32_t out) { m_impl->SetInOut(in, out); }
void CAvidOPAtomWriter::SetDuration(std::uint32_t length) { m_impl->SetDuration(length); }

void AddAvidOPAtomWriterConstructors(CWriterConstructorTable& table) {
  table.Add("CAvidOPAtomWriter", [](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    // Without a configuration the audio is taken as 16 bits.
    const std::int32_t bits = c.config ? c.config->audioBits.Get() : 16;
    // The codec-independent factory's XDCAM HD, IMX as type 4, the others as given.
    using qvn::media::OvxVideoCodec;
    // Both codec values are served as IMX, so the implementation sees a single one.
    const OvxVideoCodec type = c.codec == OvxVideoCodec::kMpeg2Intra ? OvxVideoCodec::kImx : c.codec;
    // The audio type is fixed to 1, which is PCM. With the flag false, DNxHD built through this
    // table goes to libMXF, while H.264 and XDCAM HD still go to the toolkit.
    return std::make_unique<CAvidOPAtomWriter>(type, 1, bits, false);
  });
}
