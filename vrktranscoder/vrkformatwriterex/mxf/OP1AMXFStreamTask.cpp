/*
 * Answers the toolkit's questions about the stream layout, by stream index. The constructor
 * settles how many streams there are, and the other methods derive a stream's kind from its
 * position relative to VideoIndex. Descriptors are made when they are asked for.
 */
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFStreamTask.h"

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

namespace mxftk = qvn::platform::mxftk;

COP1AMXFStreamTask::COP1AMXFStreamTask(std::int32_t essenceKind, bool ancillary, std::int32_t streamCount,
                                       std::uint32_t sampleWidth, std::int64_t duration)
    : m_nStreams(streamCount), m_nWidth(sampleWidth), m_nKind(essenceKind), m_nDuration(duration),
      m_bAncillary(ancillary) {
  // streamCount arrives with one stream per channel. For example 10 with ancillary data leaves 10
  // - 1 - 1 = 8 channels, so m_nStreams becomes 3: ancillary, picture and one sound stream of 8
  // channels.
  if (essenceKind == mxftk::kEssenceD10) {
    // D-10 carries every channel in one AES3 element.
    const std::int32_t channels = streamCount - 1 - (ancillary ? 1 : 0);
    if (channels > 0) {
      m_nChannelsPerStream = static_cast<std::uint32_t>(channels);
      m_nStreams = ancillary ? 3 : 2;
    }
  }
}

void COP1AMXFStreamTask::get_stream_info(std::int32_t index, std::int32_t& essenceKind, bool& isVideo,
                                         std::int32_t& extra) {
  extra = 0;
  if (m_bAncillary && index == 0) {
    essenceKind = mxftk::kEssenceAnc436;
    isVideo = false;
  } else if (index == VideoIndex()) {
    essenceKind = m_nKind;
    isVideo = true;
  } else {
    essenceKind = mxftk::kEssenceAes3;
    isVideo = false;
  }
}

mxftk::IMxfAes3AudioEssenceDescriptor* COP1AMXFStreamTask::get_audio_mxf_file_descriptor(std::int32_t index) {
  if (index <= VideoIndex() || index >= m_nStreams) return nullptr;
  // One descriptor serves all sound streams. It is built on the first request and stays owned
  // here, so the returned pointer is valid only while this task lives. A failed build leaves
  // m_pAudio empty, and the next request tries again.
  if (!m_pAudio) {
    if (!mxftk::NewMxfAes3AudioEssenceDescriptorInterface(m_pAudio) || !m_pAudio) {
      LOG4CXX_ERROR(WriterLogger(), "*** NewMxfAes3AudioEssenceDescriptorInterface fails !");
      m_pAudio.reset();
      return nullptr;
    }
    m_pAudio->SetSampleRate(48000, 1);
    m_pAudio->SetLocked(0);
    m_pAudio->SetQuantizationBits(m_nWidth * 8);
    m_pAudio->SetBlockAlign(m_nWidth);
    m_pAudio->SetAverageBytesPerSecond(m_nWidth * 48000);
    m_pAudio->SetChannelCount(m_nChannelsPerStream);
  }
  return m_pAudio.get();
}

std::shared_ptr<mxftk::IMxfAncDataEssenceDescriptor> COP1AMXFStreamTask::get_data_mxf_file_descriptor(
    std::int32_t index) {
  if (!m_bAncillary || index != 0) return nullptr;
  std::shared_ptr<mxftk::IMxfAncDataEssenceDescriptor> d;
  if (!mxftk::NewMxfAncDataEssenceDescriptorInterface(d) || !d) {
    LOG4CXX_ERROR(WriterLogger(), "NewMxfAncDataEssenceDescriptorInterface fails!");
    return nullptr;
  }
  return d;
}

std::uint32_t COP1AMXFStreamTask::stream_size(std::int32_t index) {
  return m_bAncillary && index == 0 ? 96u : 0u;
}
