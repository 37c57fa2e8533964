#pragma once

// The video source of M-JPEG essence: the maker's M-JPEG MXF clips and
// QuickTime M-JPEG movies (frame coded, or two JPEG fields per sample). One
// unit at a time is read, its private blocks stripped, and decoded by the
// decoder the clip's description asks for. Super-motion phases after the
// first stay compressed in the buffer until the host locks them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/decoders/VideoDecoder.h"
#include "plugins/sources/framework/IntraFrameSource.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"
#include "plugins/sources/readers/ReaderNavigator.h"
#include "toolbox/threads/CriticalSection.h"

class CVideoMJPEGNavigator : public CReaderNavigator {
 public:
  static constexpr uint32_t kDefaultBufferSize = 524288;
  static constexpr uint32_t kHdBufferSize = 2097152;
  static constexpr uint32_t kLowResBufferSize = 131072;

  enum class DecoderKind { kNone, kFrame, kFields, kSingleField, kMultiBand, kIpp };

  CVideoMJPEGNavigator();
  ~CVideoMJPEGNavigator() override;

  int Open(const char* path, int flags) override;
  void Close() override;
  int GetNextFrame(CTimeCode* tc, int* info) override { return ReadFrame(true, tc, info); }
  int GetPrevFrame(CTimeCode* tc, int* info) override { return ReadFrame(false, tc, info); }
  int GetFrameAt(CTimeCode tc, int* info) override;
  int Goto(CTimeCode tc, CTimeCode* reached) override;
  int GotoFirstTc(CTimeCode* tc) override;
  int GotoLastTc(CTimeCode* tc) override;
  int HasTwoFields() override { return m_separateFields && !m_skipField ? 1 : 0; }
  int GetFramesPerStep() override { return m_phases; }
  int GetTargetsPerStep() override { return m_frameCoded || m_skipField ? m_phases : 2 * m_phases; }
  bool IsSkipField() override { return m_skipField; }
  int DecodeStored(CVideoTarget* target, const CTimeCode* tc, int* info) override;
  bool IsAtEnd(const CTimeCode* tc) override;

  // Decodes the compressed picture stored in SOURCE into DEST (planar 4:2:2
  // memory of the source's size); the decoder's result. INFO: its field order.
  int DecodeIntoTarget(const CVideoTarget& source, CVideoTarget* dest, int* info);

  void SetSkipField(bool skip) { m_skipField = skip; }
  bool FrameDecoded() const { return m_decoded; }
  bool LowResolution() const { return m_lowResolution; }
  bool FrameCoded() const { return m_frameCoded; }
  bool HighDefinition() const { return m_hd; }
  bool SeparateFields() const { return m_separateFields; }
  int Phases() const { return m_phases; }
  uint32_t DataBufferSize() const { return m_bufferSize; }
  DecoderKind Kind() const { return m_kind; }

 private:
  int ReadFrame(bool forward, CTimeCode* tc, int* info);
  bool OpenMakersClip();
  bool OpenQuickTime();
  bool OpenServerClip();
  bool OpenGatewayClip();
  // The field decoder of a maker's clip: the frame decoder in skip-field mode.
  void UseFieldDecoder(bool topFieldFirst);
  void SetDecoder(std::unique_ptr<IVideoDecoder> decoder, DecoderKind kind);

  std::vector<uint8_t> m_buffer;
  uint32_t m_bufferSize = kDefaultBufferSize;
  std::unique_ptr<IVideoDecoder> m_decoder;
  DecoderKind m_kind = DecoderKind::kNone;
  VrkTbx::CCriticalSection m_decodeLock;
  int m_phases = 1;
  bool m_multiPhase = false;
  bool m_skipField = false;
  bool m_separateFields = false;
  bool m_frameCoded = false;
  bool m_hd = false;
  bool m_lowResolution = false;
  bool m_decoded = false;
};

class CVsrc_mjpegParameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_mjpeg"); }
};

class CBufferizedVideoMJPEGDecoder : public CIntraFrameSource<CVideoMJPEGNavigator, CVsrc_mjpegParameters> {
 public:
  explicit CBufferizedVideoMJPEGDecoder(std::string creationText);

  // Tokens (split at spaces) containing "-skipfield", "--fullres",
  // "-refresh_limits", "-NoSM" or "-ForceLegacy".
  bool Open(const char* path, const char* options) override;
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  bool LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) override;
  CVideoTarget* LockVideoTarget(const CTimeCode* tc) override;
  using IVideoBufferizedDecoder::LockVideoTarget;
  int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) override;
  int GetFieldsPerStep() override;
  int GetBufferIndex(const CTimeCode* tc, bool fromFront) override;

 protected:
  CBufferizedVideoMJPEGDecoder(std::string creationText, std::unique_ptr<CVideoMJPEGNavigator> navigator);

 private:
  // SOURCE (decoded, or compressed) into the buffer targets.
  int Convert(CVideoTarget* source, CVideoTarget* first, CVideoTarget* second, int info);

  CVideoTarget m_work;
  bool m_fullResolution = false;
};
