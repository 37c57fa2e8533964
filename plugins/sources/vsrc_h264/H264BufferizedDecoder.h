#pragma once

// The video source of H.264 essence: the reordering buffered decoder over
// the elementary-stream navigator.

#include <string>

#include "plugins/sources/framework/ReorderBufferizedDecoder.h"
#include "plugins/sources/vsrc_h264/VideoH264Navigator.h"
#include "plugins/sources/vsrc_h264/VideoH264NavigatorZOK.h"

class CH264Parameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_h264"); }
};

class CH264BufferizedDecoder : public IReorderBufferizedDecoder {
 public:
  explicit CH264BufferizedDecoder(std::string creationText);
  ~CH264BufferizedDecoder() override;

  // Opens through the base with the elementary-stream navigator, then, when
  // that fails, with the framework navigator (containers).
  bool Open(const char* path, const char* options) override;
  // The navigator's range in its own video system, unconverted.
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* unused) override;
  int GetFormatValue() override { return -1; }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return m_navigator.GetFramesPerStep(); }
  bool UsesFrameworkNavigator() const { return m_pNavigator == &m_zokNavigator; }
  // A field pair from an interlaced picture, one target from a progressive one.
  void DecodeFrame(CVideoTarget* first, CVideoTarget* second, int token) override;

  CVideoH264Navigator& H264Navigator() { return m_navigator; }

 private:
  // The selected navigator's frame, when it holds a picture.
  CVideoTarget* SelectedFrame();

  CVideoH264Navigator m_navigator;
  CVideoH264NavigatorZOK m_zokNavigator;
  CH264Parameters m_param;
  std::string m_text;
};
