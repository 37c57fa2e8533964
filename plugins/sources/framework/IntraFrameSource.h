#pragma once

// What the sources of intra-frame codecs (every frame decoded alone, read in
// order) share around their codec: the navigator and parameters they own,
// the "-skipfield" and "-refresh_limits" switches, the conversion of the
// decoded frame into field targets and the buffer index of entries that
// stand for whole frames.

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "plugins/sources/framework/NavigatorSource.h"
#include "plugins/sources/framework/SourceOptions.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"

template <class NavigatorT, class ParametersT>
class CIntraFrameSource : public CNavigatorSource<NavigatorT, ParametersT> {
  using Base = CNavigatorSource<NavigatorT, ParametersT>;

 public:
  int GetFormatValue() override { return m_navigator->GetFirstFieldIndex(); }
  bool IsProgressiveSource() override { return m_skipField; }
  int GetFieldsPerStep() override { return m_skipField ? 1 : IVideoBufferizedDecoder::GetFieldsPerStep(); }

  bool SkipField() const { return m_skipField; }
  bool RefreshLimits() const { return m_refreshLimits; }

 protected:
  using Base::m_navigator;
  using Base::m_parameters;

  CIntraFrameSource(std::string creationText, std::unique_ptr<NavigatorT> navigator)
      : Base(std::move(creationText), std::move(navigator)) {}

  // Reads the switches anywhere in the option text; returns the text, never null.
  const char* ReadSwitches(const char* options) {
    const char* text = options != nullptr ? options : "";
    m_skipField = std::strstr(text, "-skipfield") != nullptr;
    m_refreshLimits = std::strstr(text, "-refresh_limits") != nullptr;
    return text;
  }

  // The navigator's range as output timecodes (converted forward, or
  // backward for sources whose navigator counts output fields); -1 when the
  // limits cannot be had, in and out then left empty.
  int OutputRange(CTimeCode* in, CTimeCode* out, bool backward, bool progressive) {
    if (in != nullptr) *in = CTimeCode();
    if (out != nullptr) *out = CTimeCode();
    if (!this->IsOpen()) return -1;
    CTimeCode first;
    CTimeCode end;
    if (qvn::sources::NavigatorRange(*m_navigator, m_refreshLimits, &first, &end) != 0) return -1;
    const auto convert = backward ? ConvertTimeCodeBackward : ConvertTimeCodeForward;
    if (in != nullptr) *in = convert(this->m_helper, first, progressive);
    if (out != nullptr) *out = convert(this->m_helper, end, progressive);
    return 0;
  }

  // Converts the navigator's decoded frame into first and, for a two-field
  // picture, second.
  int ConvertDecoded(CVideoTarget* first, CVideoTarget* second, int info, bool twoFields) {
    CVideoTarget& frame = m_navigator->m_frame;
    CAVSourceHelper& helper = this->m_helper;
    return helper.ConvertFrame(&frame, m_skipField, first, twoFields ? second : nullptr, helper.ownOptions, twoFields,
                               info, 0, 0);
  }

  // ConvertDecoded; with several phases per step each pair gets its phase:
  // the first at the frame's hundredths, the second a phase later, on the
  // next field's start when that passes .90.
  int ConvertPhased(CVideoTarget* first, CVideoTarget* second, int info, bool twoFields) {
    const int r = ConvertDecoded(first, second, info, twoFields);
    const int phases = this->m_framesPerStep;
    if (phases < 2) return r;
    const CTimeCode tc = m_navigator->m_frame.timeCode;
    if (first != nullptr) first->timeCode = tc;
    if (second != nullptr && twoFields) {
      CTimeCode next = tc;
      int hundredths = tc.GetHundredths() + 100 / phases;
      if (hundredths > 90) {
        next.AddFields(1);
        hundredths = 0;
      }
      next.EnableHundredths(true);
      next.SetHundredths(hundredths);
      second->timeCode = next;
    }
    return r;
  }

  // Fields one buffer entry stands for: a whole frame of a two-field system,
  // twice that for every second progressive frame with skip field.
  int FieldsPerEntry(bool skipsEverySecond) {
    int fields = m_navigator->HasTwoFields() ? 1 : TcGetFieldsPerFrame(this->m_navSystem);
    return skipsEverySecond ? fields * 2 : fields;
  }

  bool m_skipField = false;
  bool m_refreshLimits = false;
};
