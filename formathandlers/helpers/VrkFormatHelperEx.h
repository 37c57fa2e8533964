#pragma once

// Server-layout video frames to the standard layout of their codec: one
// helper per server video codec, owned by the frame target.

#include "formathandlers/helpers/SharedBuffer.h"
#include "mediavocab/codec/MediaCodes.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/video_parameters.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CVrkProResHelper;

class CVrkFormatHelperEx {
 public:
  virtual ~CVrkFormatHelperEx() = default;
  // 0 when every server sample has its standard sample beside it, 1 on failure
  // (2, skip the frame, is understood by the frame target).
  virtual int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int option) = 0;
  virtual int ConvertReserved(const std::shared_ptr<zok::ISampleContainer>& frame, int option) = 0;
  // Repairs the server samples in place: 0, or 1 on failure.
  virtual int CorrectVrkFrame(const std::shared_ptr<zok::ISampleContainer>& frame) = 0;

  // The helper of a server video codec, or empty.
  static std::unique_ptr<CVrkFormatHelperEx> Create(qvn::media::OvxVideoCodec codec);
};

class CFieldCodecFormatHelperEx : public CVrkFormatHelperEx {
 public:
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int option) override;
  int ConvertReserved(const std::shared_ptr<zok::ISampleContainer>&, int) override { return 1; }
  int CorrectVrkFrame(const std::shared_ptr<zok::ISampleContainer>&) override { return 0; }
  virtual int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame,
                                  const std::shared_ptr<const zok::IVideoSample>& first,
                                  const std::shared_ptr<const zok::IVideoSample>& second) = 0;
};

class CProResFormatHelperEx : public CFieldCodecFormatHelperEx {
 public:
  CProResFormatHelperEx();
  ~CProResFormatHelperEx() override;
  using CFieldCodecFormatHelperEx::VrkToStandardFormat;
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame,
                          const std::shared_ptr<const zok::IVideoSample>& first,
                          const std::shared_ptr<const zok::IVideoSample>& second) override;

 private:
  struct Stream;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<Stream>> m_streams;
};

class CDNxHDFormatHelperEx : public CFieldCodecFormatHelperEx {
 public:
  using CFieldCodecFormatHelperEx::VrkToStandardFormat;
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame,
                          const std::shared_ptr<const zok::IVideoSample>& first,
                          const std::shared_ptr<const zok::IVideoSample>& second) override;
};

class CIMXFormatHelperEx : public CVrkFormatHelperEx {
 public:
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int option) override;
  int ConvertReserved(const std::shared_ptr<zok::ISampleContainer>&, int) override { return 1; }
  int CorrectVrkFrame(const std::shared_ptr<zok::ISampleContainer>& frame) override;
};

class CXDCamHDFormatHelperEx : public CVrkFormatHelperEx {
 public:
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int option) override;
  int ConvertReserved(const std::shared_ptr<zok::ISampleContainer>&, int) override { return 1; }
  int CorrectVrkFrame(const std::shared_ptr<zok::ISampleContainer>&) override { return 0; }
};

class CVrkDVCProHelper;

// The class name keeps the spelling the rest of the system knows it by.
class CDVCProFormatHelpetEx : public CVrkFormatHelperEx {
 public:
  CDVCProFormatHelpetEx();
  ~CDVCProFormatHelpetEx() override;
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int option) override;
  int ConvertReserved(const std::shared_ptr<zok::ISampleContainer>&, int) override { return 1; }
  int CorrectVrkFrame(const std::shared_ptr<zok::ISampleContainer>&) override { return 0; }

 private:
  struct Stream;
  std::map<std::uint32_t, std::unique_ptr<Stream>> m_streams;
};

class CVrkAVCIntraHelper;

class CAVCIntraFormatHelperEx : public CVrkFormatHelperEx {
 public:
  CAVCIntraFormatHelperEx();
  ~CAVCIntraFormatHelperEx() override;
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int option) override;
  int ConvertReserved(const std::shared_ptr<zok::ISampleContainer>&, int) override { return 1; }
  int CorrectVrkFrame(const std::shared_ptr<zok::ISampleContainer>&) override { return 0; }

 private:
  std::map<std::uint32_t, std::shared_ptr<std::vector<std::uint8_t>>> m_work;
  int m_nMode = 22;
  std::unique_ptr<CVrkAVCIntraHelper> m_pHelper;
  bool m_bInitialised = false;
};

class CMJpegFormatHelperEx : public CVrkFormatHelperEx {
 public:
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>&, int) override { return 0; }
  int ConvertReserved(const std::shared_ptr<zok::ISampleContainer>&, int) override { return 1; }
  int CorrectVrkFrame(const std::shared_ptr<zok::ISampleContainer>&) override { return 0; }
};

// Module functions of the helpers.
zok::ISampleContainer::VideoSamples GetVrkVideoSamples(const zok::ISampleContainer& frame);
std::shared_ptr<zok::IVideoParameters> MakeStandardVideoParameters(const std::shared_ptr<const zok::IVideoParameters>& src);
std::shared_ptr<zok::IVideoSample> GetOrCreateStandardSample(zok::ISampleContainer& frame,
                                                             const std::shared_ptr<const zok::IVideoSample>& server);
std::shared_ptr<const zok::IVideoSample> FindSecondFieldSample(const zok::ISampleContainer& frame, std::int32_t firstChannel,
                                                               std::uint32_t sslm, zok::picture_structure structure);
// Copies one stored VC-3 field into its standard field of FIELDSIZE bytes.
// Throws std::runtime_error on an end index past the field.
void CopyDNxHDField(const std::uint8_t* src, std::uint32_t srcSize, std::uint8_t* dst, std::uint32_t fieldSize);
// First element of the sample's channel list, -1 when it has none.
std::int32_t FirstChannel(const std::shared_ptr<const zok::IVideoSample>& sample);
