#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/codec/CodecLock.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/VideoTarget.h"

// One compressed video frame in, one uncompressed picture out, written into
// the target the owner lends before each call.
class IVideoDecoder {
 public:
  IVideoDecoder() = default;
  IVideoDecoder(const IVideoDecoder&) = delete;
  IVideoDecoder& operator=(const IVideoDecoder&) = delete;
  virtual ~IVideoDecoder() = default;

  // 0 on success, negative on failure.
  virtual int Decode(const uint8_t* /*frame*/, uint32_t /*size*/, CTimeCode /*timeCode*/) { return 0; }
  // 1 when the first field in time is the top field.
  virtual int IsTopFieldFirst() { return 1; }
  // The decoded picture as one or two fields; topFirst: the first target gets the top field.
  virtual int UnpackFields(CVideoTarget* /*first*/, CVideoTarget* /*second*/, bool /*topFirst*/) { return -1; }
  virtual int StoreCompressedFrame(const uint8_t* /*frame*/, uint32_t /*size*/, const CTimeCode* /*timeCode*/) {
    return 0;
  }
  virtual void SetName(std::string name) { m_name = std::move(name); }

  // Borrowed; set by the owner before Decode.
  CVideoTarget* m_pTarget = nullptr;

 protected:
  std::string m_name;
};

// Serialises opening and closing decoders of the codec layer across the
// process; decoding itself runs outside it.
class McSdkDecodeLock {
 public:
  McSdkDecodeLock();
  ~McSdkDecodeLock();
  McSdkDecodeLock(const McSdkDecodeLock&) = delete;
  McSdkDecodeLock& operator=(const McSdkDecodeLock&) = delete;

 private:
  std::mutex& m_mutex;
};
