/*
 * Builds 16 output channels as sums of input channels, following a list of (out, in) connections
 * read from XML. Process rewrites a block in place when its 16 buffers are mapped one to one;
 * otherwise it sums into the work block m_Work and assigns that back to the caller's block. The
 * dialog model edits the same kind of list through four check boxes, converting data to controls
 * and back.
 */
#include "plugins/effects/ChanMatrix/ChanMatrix.h"

#include <xmmintrin.h>

#include <algorithm>
#include <stdexcept>

#include "plugins/effects/fxxml/MsXmlWrapper.h"

namespace {

// Adds rather than copies, so several inputs connected to one output are summed. Unaligned
// pointers are accepted, and the last n % 4 samples go one by one.
void Add(float* to, const float* from, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(to + i, _mm_add_ps(_mm_loadu_ps(to + i), _mm_loadu_ps(from + i)));
  for (; i < n; ++i) to[i] += from[i];
}

// The grid's boxes in id order: (out, in).
constexpr int kGrid[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

}  // namespace

// ---- parameters -----------------------------------------------------------------

void CChanMatrixConfig::Reset() { m_Data = CChanMatrixData(); }

void CChanMatrixConfig::ReadFromXML(const char* configXml) {
  // Cleared before parsing, so refused text leaves an empty list.
  m_Data.connections.clear();
  MSXMLWrapper::CXml xml;
  if (configXml == nullptr || !xml.LoadXml(configXml))
    throw std::runtime_error("CChanMatrixConfig::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodeListPtr nodes = xml.SelectNodes("//config[1]/connect");
  for (int i = 0; nodes != nullptr && i < nodes->GetLength(); ++i) {
    MSXMLWrapper::CXmlNodePtr node = nodes->GetItem(i);
    int in = node->GetAttributeInt("in", -1);
    int out = node->GetAttributeInt("out", -1);
    // A missing side takes the number of the other: in=3 alone connects 3 to 3. The value -1
    // counts as missing; other negative numbers are stored and passed over by Process.
    if (in == -1 && out == -1) continue;
    if (out == -1) out = in;
    if (in == -1) in = out;
    m_Data.connections.emplace(out, in);
  }
}

std::string CChanMatrixConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  for (const auto& [out, in] : m_Data.connections) {
    MSXMLWrapper::CXmlNodePtr connect = root->AddChild("connect");
    connect->SetAttributeInt("out", out);
    connect->SetAttributeInt("in", in);
  }
  return xml.GetConfigText();
}

// ---- effect -----------------------------------------------------------------------

void CChanMatrix_586::Config(double /*fxDurationMs*/, const char* configXml) { m_Config.ReadFromXML(configXml); }

bool CChanMatrix_586::InPlace(const CAudioTarget& target) {
  if (target._nReservedChannels != kOutputs || target.channelMap.size() < kOutputs) return false;
  for (uint32_t c = 0; c < kOutputs; ++c)
    if (target.channelMap[c] != static_cast<int32_t>(c) || target.Channel(c) == nullptr) return false;
  return true;
}

void CChanMatrix_586::Process(CAudioTarget* target, double /*positionMs*/) {
  if (target == nullptr) return;
  const uint32_t inputs = target->channelsInUse;
  const uint32_t samples = target->_nSamples;
  // Filled on the first block and kept; without the test each call would add eight more pairs.
  if (m_Pairs.IsEmpty())
    for (uint32_t g = 0; g < kOutputs / 2; ++g) m_Pairs.AddGroup(CAudioLayout::kStereo);
  if (InPlace(*target)) {
    // A block of 16 channel buffers is rewritten where it is.
    m_Router.Reset(kOutputs);
    for (const auto& [out, in] : m_Config.GetData()->connections)
      if (out >= 0 && static_cast<uint32_t>(out) < kOutputs && in >= 0 && static_cast<uint32_t>(in) < inputs)
        m_Router.Add(static_cast<uint32_t>(out), static_cast<uint32_t>(in));
    float* channels[kOutputs];
    for (uint32_t c = 0; c < kOutputs; ++c) channels[c] = target->Channel(c);
    // Inputs and outputs share these buffers, so connections such as 0 to 1 with 1 to 0 cannot be
    // applied one by one; the router gets the whole list before it runs.
    m_Router.Run(channels, kOutputs, samples);
    target->layout.Assign(m_Pairs);
    target->ResetChannelMap();
    target->channelsInUse = kOutputs;
    return;
  }
  // Any other block is rebuilt with 16 channel buffers through a work block.
  CAudioTarget& w = m_Work;
  w.layout.Assign(m_Pairs);
  w.ResetChannelMap();
  w.Allocate(std::max(inputs, kOutputs), samples);
  // Outputs start silent, since connections add to them and an output that no connection names
  // must stay silent.
  w.AppendSilence(kOutputs, samples);
  w.CopyFormat(*target);
  // 8 stereo pairs, also for inputs of more than 16 channels: the outputs are
  // the 16 channels that have buffers.
  w.layout.Assign(m_Pairs);
  w.ResetChannelMap();
  // Reads from target and writes to w, so an input is still unaltered when a later connection uses
  // it. Pairs out of range or without a buffer add nothing.
  for (const auto& [out, in] : m_Config.GetData()->connections) {
    if (out < 0 || static_cast<uint32_t>(out) >= w.channelsInUse || in < 0 || static_cast<uint32_t>(in) >= inputs)
      continue;
    const float* from = target->Channel(static_cast<uint32_t>(in));
    float* to = w.Channel(static_cast<uint32_t>(out));
    if (from == nullptr || to == nullptr) continue;
    Add(to, from, samples);
  }
  *target = w;
}

// ---- dialog model ------------------------------------------------------------------

void CChanMatrixConfigBox::SetConfigString(const char* configXml) {
  m_Config.ReadFromXML(configXml);
  // Set after the read, which may throw, and before ControlsFromData, which does nothing without
  // it.
  m_bEditing = true;
  ControlsFromData();
}

void CChanMatrixConfigBox::Click(int id) {
  if (id < kFirstCheck || id >= kFirstCheck + 4) return;
  int& check = m_Checks[id - kFirstCheck];
  check = check != 0 ? 0 : 1;
  DataFromControls();
  PostChanged();
}

void CChanMatrixConfigBox::ControlsFromData() {
  if (!m_bEditing) return;
  // The boxes are cleared first, so a box ends up checked only if its pair is listed. A pair such
  // as (5, 5) has no box.
  std::fill(std::begin(m_Checks), std::end(m_Checks), 0);
  for (const auto& [out, in] : m_Config.GetData()->connections)
    for (int i = 0; i < 4; ++i)
      if (kGrid[i][0] == out && kGrid[i][1] == in) m_Checks[i] = 1;
}

void CChanMatrixConfigBox::DataFromControls() {
  if (!m_bEditing) return;
  auto& connections = m_Config.GetData()->connections;
  // The four boxes replace the whole list; with box 2 alone checked it becomes the single pair out
  // 0, in 1.
  connections.clear();
  for (int i = 0; i < 4; ++i)
    if (m_Checks[i] != 0) connections.emplace(kGrid[i][0], kGrid[i][1]);
}
