/*
 * Loads the multiplexer module once, at construction, and forwards each call through a function
 * pointer looked up there. All the forwarding methods go through one null check, which turns an
 * absent entry into an exception at the call. The binding keeps no muxer and enforces no call
 * order; both are the caller's business.
 */
#include "vrktranscoder/encoder/writers/MainConceptMuxer.h"

#include <string>


namespace MainConceptMuxer {

namespace {

// Returns the pointer unchanged so that the check and the call fit in one expression.
template <typename Fn>
Fn Bound(Fn fn) {
  if (!fn) throw func_address_exception();
  return fn;
}

}  // namespace

CMp2MuxerBinding::CMp2MuxerBinding(const std::vector<std::filesystem::path>& folders) {
  // Only the given plug-in folders are searched, never the system's library
  // path; nothing is reported here.
  // Each entry point is optional: a call whose entry is absent throws alone.
  qvn::platform::plugin::LoadError error;
  // The load error is filled in but not passed on; callers learn of a missing module from
  // Loaded().
  m_module = qvn::platform::plugin::LoadedModule::Open(
      {kModuleName,
       "MPEG-2 multiplexer",
       {},
       {"mpegOutMP2MuxNew", "mpegOutMP2MuxDefaults", "mpegOutMP2MuxChkSettings", "mpegOutMP2MuxInitStream",
        "mpegOutMP2MuxAddStream", "mpegOutMP2MuxDone", "mpegOutMP2MuxFree"},
       {}},
      folders, error);
  // All entry pointers stay null here, so every forwarding call will throw.
  if (!m_module) return;
  namespace kit = qvn::platform::codec::kit;
  // The pointers lead into the module, which m_module therefore holds for the life of the binding.
  // A name not found leaves just its own pointer null, so Loaded() being true does not promise
  // that each call works.
  m_new = m_module->EntryAs<kit::Mp2MuxNewFn>("mpegOutMP2MuxNew");
  m_defaults = m_module->EntryAs<kit::Mp2MuxDefaultsFn>("mpegOutMP2MuxDefaults");
  m_check = m_module->EntryAs<kit::Mp2MuxChkSettingsFn>("mpegOutMP2MuxChkSettings");
  m_initStream = m_module->EntryAs<kit::Mp2MuxInitStreamFn>("mpegOutMP2MuxInitStream");
  m_addStream = m_module->EntryAs<kit::Mp2MuxAddStreamFn>("mpegOutMP2MuxAddStream");
  m_done = m_module->EntryAs<kit::Mp2MuxDoneFn>("mpegOutMP2MuxDone");
  m_free = m_module->EntryAs<kit::Mp2MuxFreeFn>("mpegOutMP2MuxFree");
}

CMp2MuxerBinding::~CMp2MuxerBinding() = default;

// The settings arrive by value, so the kit gets the address of a local copy that ends with this
// call, and the caller's struct is not touched.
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

// Throws like the others when its entry is absent, so clean-up code must expect an exception here
// too.
void CMp2MuxerBinding::mpegOutMP2MuxFree(MP2Muxer* muxer) const { Bound(m_free)(muxer); }

}  // namespace MainConceptMuxer
