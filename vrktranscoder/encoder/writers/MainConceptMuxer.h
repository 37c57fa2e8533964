#pragma once

// The run-time binding of the codec kit's MPEG-2 multiplexer: the module
// "mc_mux_mp2" is loaded by bare name from the binding's plug-in folders when
// it is made, and its seven entry points are looked up by name. A
// missing module or entry point shows only when that entry is called.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/codec/kit/Mp2Mux.h"
#include "platform/plugin/LoadedModule.h"

namespace MainConceptMuxer {

using qvn::platform::codec::kit::bufstream;
using qvn::platform::codec::kit::MP2Muxer;
using qvn::platform::codec::kit::mp2mux_ext_set_struct;
using qvn::platform::codec::kit::mp2mux_stream_set_struct;
using qvn::platform::codec::kit::mp2muxer_set_struct;
using qvn::platform::codec::kit::ResourceCallback;

// Raised by a call whose entry point is missing.
class func_address_exception : public std::exception {
 public:
  const char* what() const noexcept override { return "Failed to load dll function"; }
};

class CMp2MuxerBinding {
 public:
  static constexpr const char* kModuleName = "mc_mux_mp2";

  // From FOLDERS in order (empty: the plug-in folders of this library's
  // copy of the plug-in layer). Never fails: what is not found stays empty.
  explicit CMp2MuxerBinding(const std::vector<std::filesystem::path>& folders = {});
  ~CMp2MuxerBinding();
  CMp2MuxerBinding(const CMp2MuxerBinding&) = delete;
  CMp2MuxerBinding& operator=(const CMp2MuxerBinding&) = delete;

  bool Loaded() const { return m_module != nullptr; }

  // Each passes its arguments and result through, or throws
  // func_address_exception.
  MP2Muxer* mpegOutMP2MuxNew(ResourceCallback resources, mp2muxer_set_struct settings) const;
  const char* mpegOutMP2MuxDefaults(mp2muxer_set_struct* settings, int preset) const;
  int mpegOutMP2MuxChkSettings(ResourceCallback resources, const mp2muxer_set_struct* settings, unsigned options,
                               void* app) const;
  int mpegOutMP2MuxInitStream(MP2Muxer* muxer, mp2mux_ext_set_struct* ext, bufstream* output) const;
  int mpegOutMP2MuxAddStream(MP2Muxer* muxer, mp2mux_stream_set_struct* stream, bufstream* input) const;
  int mpegOutMP2MuxDone(MP2Muxer* muxer, int abort) const;
  void mpegOutMP2MuxFree(MP2Muxer* muxer) const;

 private:
  std::unique_ptr<qvn::platform::plugin::LoadedModule> m_module;
  qvn::platform::codec::kit::Mp2MuxNewFn m_new = nullptr;
  qvn::platform::codec::kit::Mp2MuxDefaultsFn m_defaults = nullptr;
  qvn::platform::codec::kit::Mp2MuxChkSettingsFn m_check = nullptr;
  qvn::platform::codec::kit::Mp2MuxInitStreamFn m_initStream = nullptr;
  qvn::platform::codec::kit::Mp2MuxAddStreamFn m_addStream = nullptr;
  qvn::platform::codec::kit::Mp2MuxDoneFn m_done = nullptr;
  qvn::platform::codec::kit::Mp2MuxFreeFn m_free = nullptr;
};

}  // namespace MainConceptMuxer
