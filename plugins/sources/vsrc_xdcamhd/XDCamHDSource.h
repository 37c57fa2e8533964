/*
 * Declares the source and its option parser; the source owns the navigator and the parameters that
 * its base class works on through pointers.
 */
#pragma once

// The video source of XDCAM HD essence over the reordering buffered decoder.

#include <string>

#include "plugins/sources/framework/ReorderBufferizedDecoder.h"
#include "plugins/sources/vsrc_xdcamhd/HDXDCamNavigator.h"

class CHDXDCamParam : public IVideoBufferizedDecoder_Parameters {
 public:
  // The last argument names this source to the common option loader.
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_xdcamhd"); }
};

class CHDXDCamBufferizedDecoder : public IReorderBufferizedDecoder {
 public:
  explicit CHDXDCamBufferizedDecoder(std::string creationText);
  ~CHDXDCamBufferizedDecoder() override;

  int FetchTC(const CTimeCode* wanted, CTimeCode* reached) override;
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* unused) override;
  int GetFormatValue() override;
  // The same for every clip; DecodeFrame asks the navigator whether a picture has two fields.
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }
  void DecodeFrame(CVideoTarget* first, CVideoTarget* second, int token) override;

  CHDXDCamNavigator& XDCamNavigator() { return m_navigator; }

 private:
  // The base constructor receives this address before the member is built, so it may store it but
  // not use it.
  CHDXDCamNavigator m_navigator;
  CHDXDCamParam m_param;
  std::string m_text;
};
