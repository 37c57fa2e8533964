#pragma once

// The MPEG-4 part 2 (visual) decoder of the codec layer: stream bytes go in
// as they come (the layer finds the picture boundaries itself), decoded 4:2:0
// pictures come out one at a time. No exception leaves it.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qvn::platform::codec {

// A decoded picture: luma and the two chroma planes (4:2:0, half the width
// and half the lines), each with its line step. Valid until the next call
// into the decoder.
struct Mpeg4Picture {
  const uint8_t* luma = nullptr;
  const uint8_t* cb = nullptr;
  const uint8_t* cr = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;        // luma
  int chromaStride = 0;  // both chroma planes
};

class Mpeg4Decoder {
 public:
  // Null when the decoder cannot be made.
  static std::unique_ptr<Mpeg4Decoder> Create();
  ~Mpeg4Decoder();
  Mpeg4Decoder(const Mpeg4Decoder&) = delete;
  Mpeg4Decoder& operator=(const Mpeg4Decoder&) = delete;

  // Takes stream bytes; returns how many were consumed (at most size and at
  // most 1 MiB; 0 when a picture is already waiting). A picture ends when the next one starts,
  // so the last picture of a stream comes out with the next bytes or Flush.
  size_t Decode(const uint8_t* data, size_t size);
  // Decodes what the layer still holds.
  void Flush();
  // Drops everything held (bytes, pictures, references): the next bytes
  // start a new stream position.
  void Reset();
  bool PictureReady() const;
  // The waiting picture into out; false when none waits. The picture then
  // stops waiting.
  bool TakePicture(Mpeg4Picture* out);

 private:
  struct State;
  explicit Mpeg4Decoder(std::unique_ptr<State> state);
  void Receive();
  std::unique_ptr<State> m_state;
};

}  // namespace qvn::platform::codec
