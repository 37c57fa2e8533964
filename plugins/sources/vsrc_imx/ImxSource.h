#pragma once

// The video source of IMX (D-10) essence: MXF IMX files, the maker's IMX
// clips, QuickTime, AVI and raw IMX. One frame at a time is read, unwrapped
// (KLV, private blocks), decoded as MPEG-2 and split into two field targets
// cut to the active picture. Super-motion phases after the first stay
// compressed in the buffer until the host locks them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/decoders/IMXDecoder.h"
#include "plugins/sources/framework/IntraFrameSource.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"
#include "plugins/sources/readers/ReaderNavigator.h"
#include "toolbox/threads/CriticalSection.h"

class CVideoImxNavigator : public CReaderNavigator {
 public:
  static constexpr uint32_t kInitialBufferSize = 262144;

  CVideoImxNavigator();
  ~CVideoImxNavigator() override;

  int Open(const char* path, int flags) override;
  void Close() override;
  int GetNextFrame(CTimeCode* tc, int* info) override { return ReadFrame(true, tc, info); }
  int GetPrevFrame(CTimeCode* tc, int* info) override { return ReadFrame(false, tc, info); }
  int GetFrameAt(CTimeCode tc, int* info) override;
  int Goto(CTimeCode tc, CTimeCode* reached) override;
  int GotoFirstTc(CTimeCode* tc) override;
  int GotoLastTc(CTimeCode* tc) override;
  int HasTwoFields() override { return !m_skipField && !m_fieldBased ? 1 : 0; }
  int GetFramesPerStep() override { return m_phases; }
  int GetTargetsPerStep() override;
  bool IsSkipField() override { return m_skipField; }
  int DecodeStored(CVideoTarget* target, const CTimeCode* tc, int* info) override;
  bool IsAtEnd(const CTimeCode* tc) override;

  void SetSkipField(bool skip) { m_skipField = skip; }
  // Decodes the compressed frame stored in SOURCE into WORK; the decoder's
  // field order (1 top first), or a negative error.
  int DecodeInto(const CVideoTarget& source, CVideoTarget* work);
  size_t BufferSize() const { return m_buffer.size(); }
  int Phases() const { return m_phases; }

 private:
  int ReadFrame(bool forward, CTimeCode* tc, int* info);
  // Unwraps and decodes (or stores) the unit at m_buffer; 0 or an error.
  int PrepareAndDecode(uint32_t size, double seconds, CTimeCode* tc, int* info);

  std::vector<uint8_t> m_buffer;
  CVsrc_imxDecoder m_decoder;
  VrkTbx::CCriticalSection m_decodeLock;
  CTimeCode m_current;
  int m_phases = 1;
  uint8_t m_aspect = 0;
  bool m_skipField = false;
  bool m_fieldBased = false;
};

class CIMXParameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_imx"); }
};

class CBufferizedVideoImxDecoder : public CIntraFrameSource<CVideoImxNavigator, CIMXParameters> {
 public:
  explicit CBufferizedVideoImxDecoder(std::string creationText);

  // Tokens (split at spaces, case folded): "-skipfield", "--fullres" whole,
  // "-refresh_limits", "-NoSM", "-ForceLegacy" as prefixes.
  bool Open(const char* path, const char* options) override;
  bool LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) override;
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  // Skip field is the navigator's here: the source itself stays interlaced.
  bool IsProgressiveSource() override { return false; }
  CVideoTarget* LockVideoTarget(const CTimeCode* tc) override;
  using IVideoBufferizedDecoder::LockVideoTarget;
  int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) override;
  int GetFieldsPerStep() override;
  int GetBufferIndex(const CTimeCode* tc, bool fromFront) override;
  // The decoded or compressed SOURCE frame into its field targets.
  virtual int UnpackIMXFields(CVideoTarget* source, CVideoTarget* first, CVideoTarget* second, int order);

  bool FullResolution() const { return m_fullResolution; }

 protected:
  CBufferizedVideoImxDecoder(std::string creationText, std::unique_ptr<CVideoImxNavigator> navigator);

 private:
  CVideoTarget m_work;
  bool m_fullResolution = false;
};
