/*
 * Declares the stream layout object that the toolkit queries, and an interface that hides how a
 * file writer is opened. The layout is fixed at construction, so the answers stay the same during
 * a recording. The initializer offers OP1a and XDCAM HD, each for a stream task or a file path,
 * and fills a pointer owned by its user.
 */
#pragma once

// What the OP1a writer tells the toolkit of its streams (ancillary first
// when present, then the picture, then the sound), and the object through
// which it opens the toolkit's file writer.

#include "platform/mxftk/writer/MxfWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>

// The writer gives the stream material a raw pointer to this object, so it has to be destroyed
// after the material.
class COP1AMXFStreamTask : public qvn::platform::mxftk::I_essence_stream_task {
 public:
  // This is 2 MiB, or 2097152 bytes, the same for all streams.
  static constexpr std::uint32_t kMaxPacket = 2u << 20;

  COP1AMXFStreamTask(std::int32_t essenceKind, bool ancillary, std::int32_t streamCount, std::uint32_t sampleWidth,
                     std::int64_t duration);

  bool is_clip_wrapped() override { return false; }
  bool accepts_stream(std::int32_t) override { return true; }
  std::int32_t stream_count() override { return m_nStreams; }
  void get_stream_info(std::int32_t index, std::int32_t& essenceKind, bool& isVideo, std::int32_t& extra) override;
  qvn::platform::mxftk::IMxfAes3AudioEssenceDescriptor* get_audio_mxf_file_descriptor(std::int32_t index) override;
  std::shared_ptr<qvn::platform::mxftk::IMxfAncDataEssenceDescriptor> get_data_mxf_file_descriptor(
      std::int32_t index) override;
  std::uint32_t max_packet_size(std::int32_t) override { return kMaxPacket; }
  std::int32_t reserved_query(std::int32_t, std::int32_t, std::int32_t) override { return 0; }
  std::uint32_t stream_size(std::int32_t index) override;
  std::int64_t duration() override { return m_nDuration; }

  std::uint32_t ChannelsPerAudioStream() const { return m_nChannelsPerStream; }
  // Sound streams start right after this index: at 2 with ancillary data, at 1 without.
  std::int32_t VideoIndex() const { return m_bAncillary ? 1 : 0; }

 private:
  std::int32_t m_nStreams;
  // Bytes per sample of one channel, not bits; the descriptor multiplies it by 8.
  std::uint32_t m_nWidth;
  // Stays 1 unless the constructor folds the D-10 channels into one stream.
  std::uint32_t m_nChannelsPerStream = 1;
  std::int32_t m_nKind;
  std::int64_t m_nDuration;
  bool m_bAncillary;
  std::unique_ptr<qvn::platform::mxftk::IMxfAes3AudioEssenceDescriptor> m_pAudio;
};

class IMxfInitializerFunc {
 public:
  virtual ~IMxfInitializerFunc() = default;
  virtual bool InitOp1aStream(qvn::platform::mxftk::I_output_mxf_stream_task* task) = 0;
  virtual bool InitXDcamHDStream(qvn::platform::mxftk::I_output_mxf_stream_task* task) = 0;
  virtual bool InitOp1aFile(const std::filesystem::path& path) = 0;
  virtual bool InitXDcamHDFile(const std::filesystem::path& path) = 0;
};

// Writes its result through the reference given at construction, so the caller's pointer is filled
// by a successful call and no ownership stays here.
class TrimlockMxfInitializerFunc : public IMxfInitializerFunc {
 public:
  explicit TrimlockMxfInitializerFunc(std::unique_ptr<qvn::platform::mxftk::IMxfFileWriter>& out) : m_out(out) {}
  bool InitOp1aStream(qvn::platform::mxftk::I_output_mxf_stream_task* task) override {
    return qvn::platform::mxftk::InitOp1aStream(m_out, task);
  }
  bool InitXDcamHDStream(qvn::platform::mxftk::I_output_mxf_stream_task* task) override {
    return qvn::platform::mxftk::InitXDcamHDStream(m_out, task);
  }
  bool InitOp1aFile(const std::filesystem::path& path) override { return qvn::platform::mxftk::InitOp1aFile(m_out, path); }
  bool InitXDcamHDFile(const std::filesystem::path& path) override {
    return qvn::platform::mxftk::InitXDcamHDFile(m_out, path);
  }

 private:
  // Refers to the caller's pointer, which must outlive this object.
  std::unique_ptr<qvn::platform::mxftk::IMxfFileWriter>& m_out;
};
