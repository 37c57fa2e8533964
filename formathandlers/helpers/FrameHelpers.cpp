/*
 * Lets the readers detect the AVC-Intra mode of a frame through one shared helper object.
 */
#include "formathandlers/helpers/FrameHelpers.h"

#include "formathandlers/codec/AVCIntraHelper.h"

int CFormatFrameHelpers::ClassifyAvcIntraFrame(const std::uint8_t* pFrame, std::uint32_t nSize) {
  return DetectAVCIntraMode(pFrame, nSize);
}

void InstallFormatFrameHelpers() { VrkDataReader::SetFrameHelpers(std::make_shared<CFormatFrameHelpers>()); }
