#include "vrktranscoder/encoder/writers/MainConceptMuxer.h"

#include <string>

#include "platform/plugin/Plugin.h"

namespace MainConceptMuxer {

namespace {

template <typename Fn>
Fn Lookup(void* module, const char* name) {
  return reinterpret_cast<Fn>(qvn::platform::plugin::FindSymbol(module, name));
}

template <typename Fn>
Fn Bound(Fn fn) {
  if (!fn) throw func_address_exception();
  return fn;
}

}  // namespace

CMp2MuxerBinding::CMp2MuxerBinding() {
  // Only the installed plug-in folders are searched, never the system's
  // library path; nothing is reported here.
  std::string error;
  m_module = qvn::platform::plugin::OpenPlugin(kModuleName, error);
  if (!m_module) return;
  namespace kit = qvn::platform::codec::kit;
  m_new = Lookup<kit::Mp2MuxNewFn>(m_module, "mpegOutMP2MuxNew");
  m_defaults = Lookup<kit::Mp2MuxDefaultsFn>(m_module, "mpegOutMP2MuxDefaults");
  m_check = Lookup<kit::Mp2MuxChkSettingsFn>(m_module, "mpegOutMP2MuxChkSettings");
  m_initStream = Lookup<kit::Mp2MuxInitStreamFn>(m_module, "mpegOutMP2MuxInitStream");
  m_addStream = Lookup<kit::Mp2MuxAddStreamFn>(m_module, "mpegOutMP2MuxAddStream");
  m_done = Lookup<kit::Mp2MuxDoneFn>(m_module, "mpegOutMP2MuxDone");
  m_free = Lookup<kit::Mp2MuxFreeFn>(m_module, "mpegOutMP2MuxFree");
}

CMp2MuxerBinding::~CMp2MuxerBinding() {
  if (m_module) qvn::platform::plugin::ClosePlugin(m_module);
}

MP2Muxer* CMp2MuxerBinding::mpegOutMP2MuxNew(ResourceCallback resources, mp2muxer_set_struct settings) const {
  return Bound(m_new)(resources, &settings);
}

const char* CMp2MuxerBinding::mpegOutMP2MuxDefaults(mp2muxer_set_struct* settings, int preset) const {
  return Bound(m_defaults)(settings, preset);
}

int CMp2MuxerBinding::mpegOutMP2MuxChkSettings(ResourceCallback resources, const mp2muxer_set_struct* settings,
                                               unsigned options, void* app) const {
  return Bound(m_check)(resources, settings, options, app);
}

int CMp2MuxerBinding::mpegOutMP2MuxInitStream(MP2Muxer* muxer, mp2mux_ext_set_struct* ext, bufstream* output) const {
  return Bound(m_initStream)(muxer, ext, output);
}

int CMp2MuxerBinding::mpegOutMP2MuxAddStream(MP2Muxer* muxer, mp2mux_stream_set_struct* stream,
                                             bufstream* input) const {
  return Bound(m_addStream)(muxer, stream, input);
}

int CMp2MuxerBinding::mpegOutMP2MuxDone(MP2Muxer* muxer, int abort) const { return Bound(m_done)(muxer, abort); }

void CMp2MuxerBinding::mpegOutMP2MuxFree(MP2Muxer* muxer) const { Bound(m_free)(muxer); }

}  // namespace MainConceptMuxer
