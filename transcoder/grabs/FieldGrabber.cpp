/*
 * Makes JPEG grabs in two ways. CFieldGrabber takes one compressed field, strips private data,
 * decodes it, unpacks the fields, scales the first one and saves it, reporting through the
 * caller's status object. CProcTranscodeGrabber receives pictures that are already decoded and
 * saves one at each interval, logging failures. For the latter, Setup must come before
 * SetGrabSize, because it sets the size again from the standard code.
 */
#include "transcoder/grabs/FieldGrabber.h"

#include <algorithm>
#include <exception>

#include "ftp/jobio/FileNameText.h"
#include "ftp/jobio/PathFormater.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "toolbox/log/CodePage.h"
#include "transcoder/grabs/GrabsLog.h"
#include "zok/core/anc/private_anc.h"

void GrabSizeForStandard(int standardCode, uint32_t& width, uint32_t& height) {
  switch (standardCode) {
    case 1:
      width = 720, height = 480;
      break;
    case 2:
      width = 720, height = 576;
      break;
    case 3:
      width = 1280, height = 720;
      break;
    default:
      width = 1920, height = 1080;
  }
}

namespace {
void SetStatus(XStatusInterface& status, XStatusCode code) { status.SetCode(code); }
}  // namespace

CFieldGrabber::CFieldGrabber() : m_first(new CVideoFrameInfos()), m_second(new CVideoFrameInfos()) {}

bool CFieldGrabber::GrabFieldDecode(XStatusInterface& status, const GrabRequest& request) {
  // Local copies, so the skip below can move past the private data without touching the request.
  const uint8_t* data = request.data;
  uint32_t size = request.size;
  try {
    // Malformed private data is refused by an exception: a failed grab, not a crash.
    if (data != nullptr && size != 0) zok::SkipVrkPrivateData(data, size);
  } catch (...) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "CFieldGrabber::GrabFieldDecode: *** EXCEPTION ***");
    SetStatus(status, XStatus_GrabFailed);
    return status.IsOk();
  }
  // The decoder is created on the first grab and kept, so the codec type and setup values of later
  // requests are not looked at: use one grabber per kind of stream.
  if (!m_pDecoder) m_pDecoder = CreateGrabFieldDecoder(request.codecType, request.setupA, request.setupB);
  if (!m_pDecoder) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "CFieldGrabber::GrabFieldDecode: Invalid decoder ...");
    SetStatus(status, XStatus_NoGrabDecoder);
    return status.IsOk();
  }
  try {
    const int r = m_pDecoder->Decode(data, size, request.timeCode);
    if (r != 0) {
      SetStatus(status, XStatus_GrabDecodeFailed);
      LOG4CXX_ERROR(qvn::grabs::Logger(), "CFieldGrabber::GrabFieldDecode: Could not decode [" << r << "] !");
    } else {
      CYUVFrame* picture = GetThumbnailForStandard(request.setupB, status);
      // Both tests are needed: the status can hold an error although a picture came back, and a
      // null picture can come back with the status untouched.
      if (!status.IsOk() || picture == nullptr) {
        SetStatus(status, XStatus_GrabDecodeFailed);
        status.AppendMessage("Failed to resize thumbnail !?!?");
      } else if (!SaveThumbnailImage(picture, request.outputPath)) {
        SetStatus(status, XStatus_JpegNotWritten);
      }
    }
  } catch (...) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "CFieldGrabber::GrabFieldDecode: *** EXCEPTION ***");
    SetStatus(status, XStatus_GrabFailed);
  }
  return status.IsOk();
}

CYUVFrame* CFieldGrabber::GetResizedThumbnail(uint32_t width, uint32_t height, XStatusInterface& status) {
  if (!m_pDecoder) return nullptr;
  CVideoTarget* own = m_pDecoder->GetDecodedTarget();
  const CYUVFrame* decoded = own != nullptr ? own->GetFrame() : nullptr;
  if (decoded == nullptr || decoded->buffer == nullptr || decoded->width == 0 || decoded->height == 0) {
    SetStatus(status, XStatus_GrabDecodeFailed);
    LOG4CXX_ERROR(qvn::grabs::Logger(), "CFieldGrabber::GetResizedThumbnail: No Valid Video Frame !");
  }
  // Splits the decoded picture into two field targets; only the first is scaled, so the thumbnail
  // comes from a single field.
  if (m_pDecoder->UnpackFields(&m_first, &m_second, true) != 0 || m_first.GetFrame() == nullptr) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "CFieldGrabber::GetResizedThumbnail: UnpackFields error!");
    SetStatus(status, XStatus_GrabDecodeFailed);
    return nullptr;
  }
  const int colorCode = own != nullptr && own->GetInfos() != nullptr ? own->GetInfos()->matrixCoefficients : 0;
  return ResizeSrcFrame(m_first.GetFrame(), width, height, colorCode);
}

CYUVFrame* CFieldGrabber::GetThumbnailForStandard(int standardCode, XStatusInterface& status) {
  uint32_t w = 0;
  uint32_t h = 0;
  GrabSizeForStandard(standardCode, w, h);
  return GetResizedThumbnail(w, h, status);
}

// Uses the frame of m_first as the conversion buffer, so the field left there by the last grab is
// overwritten. Returns false while m_first has no frame.
bool CFieldGrabber::SaveToBufferAsYuy2(const CYUVFrame* picture, uint8_t* buffer, uint32_t& size) {
  if (picture == nullptr) return false;
  CYUVFrame* packed = m_first.GetFrame();
  if (packed == nullptr) return false;
  m_processor.PrepareTargetAndConvert(picture, packed, fourcc::YUY2, 0x33);
  return SaveThumbnailImageToBuffer(packed, buffer, size);
}

void CProcTranscodeGrabber::Setup(const std::string& outputPath, const TranscodeGrabSetup& setup) {
  m_nInterval = setup.interval;
  m_startDate = setup.startDate;
  m_sOutputPath = outputPath;
  GrabSizeForStandard(setup.standardCode, m_nWidth, m_nHeight);
  // The folder is created now because later grabs write straight to names built from this prefix.
  const std::string folder = qvn::jobio::PathGetFolder(outputPath);
  if (!folder.empty()) QvnJobHelpers::CreateDirectoryA(folder);
}

// A zero side is worked out from the current aspect ratio, and two zeros keep the current size.
// From 1920 x 1080, (641, 0) gives 640 x 360 and (0, 540) gives 960 x 540. Both sides are made
// even and at least 32, so (20, 0) gives 32 x 32, where the ratio is lost. Even widths suit YUY2,
// which shares chroma between two pixels.
void CProcTranscodeGrabber::SetGrabSize(uint32_t w, uint32_t h) {
  const uint32_t oldWidth = m_nWidth;
  const uint32_t oldHeight = m_nHeight;
  uint32_t width = m_nWidth;
  if (w != 0) {
    width = w & ~1u;
  } else if (h != 0 && oldHeight != 0) {
    width = (h * oldWidth / oldHeight) & ~1u;
  }
  width = std::max(width, 32u);
  uint32_t height = h != 0 ? h : (oldWidth != 0 ? oldHeight * width / oldWidth : oldHeight);
  height = std::max(height & ~1u, 32u);
  m_nWidth = width;
  m_nHeight = height;
}

void CProcTranscodeGrabber::GrabIfRequired(uint64_t frameIndex, const CYUVFrame* picture, int colorCode) {
  // The zero test must come first, as it guards the modulo. An interval of 25 grabs frames 0, 25,
  // 50 and so on.
  if (m_nInterval == 0 || frameIndex % m_nInterval != 0) return;
  const std::string name =
      qvn::jobio::BuildGrabFileName(m_sOutputPath, m_startDate, static_cast<int64_t>(2 * frameIndex));
  CYUVFrame* scaled = m_generator.ResizeSrcFrame(picture, m_nWidth, m_nHeight, colorCode);
  if (scaled == nullptr || !m_generator.SaveThumbnailImage(scaled, name)) {
    // A failed automatic grab is only logged, so the caller is not told.
    LOG4CXX_ERROR(qvn::grabs::Logger(), "CProcTranscodeGrabber::GrabIfRequired: Can't create thumbnail (autograb)");
  }
}
