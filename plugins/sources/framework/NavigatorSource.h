#pragma once

// A buffered source that owns its navigator and its parameters; the
// buffering thread stops before the navigator closes and goes.

#include <memory>
#include <string>
#include <utility>

#include "plugins/sources/framework/VideoBufferizedDecoder.h"

template <class NavigatorT, class ParametersT>
class CNavigatorSource : public IVideoBufferizedDecoder {
 public:
  ~CNavigatorSource() override {
    StopBuffering();
    m_navigator->Close();
  }

  NavigatorT& Navigator() { return *m_navigator; }

 protected:
  CNavigatorSource(std::string creationText, std::unique_ptr<NavigatorT> navigator)
      : IVideoBufferizedDecoder(navigator.get(), &m_parameters), m_navigator(std::move(navigator)) {
    m_text = std::move(creationText);
  }

  std::unique_ptr<NavigatorT> m_navigator;
  ParametersT m_parameters;
};
