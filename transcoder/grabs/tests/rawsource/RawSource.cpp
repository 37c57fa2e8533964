// A video source plug-in for the tests: serves a file of raw packed 4:2:2
// pictures made with ffmpeg, after a text line "width height progressive".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>

#include "imaging/frame/FourCC.h"
#include "vrkdatareader/targets/VideoSource.h"

namespace {

// Open reads the whole file into memory and positioning only sets a frame number; LockVideoTarget
// then copies that frame into the one target. Since there is a single target, the mutex stays held
// from LockVideoTarget until an unlock call.
class RawSource : public IVideoSource {
 public:
  RawSource() : m_target(new CVideoFrameInfos()) {}
  virtual ~RawSource() = default;
  void Configure(int, const char*) override {}
  void SetPriority(int) override {}
  bool Open(const char* path, const char*) override {
    // The pictures of an earlier file go first, so a missing file or a bad header leaves IsOpen
    // false.
    m_bytes.clear();
    std::ifstream in(path, std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header)) return false;
    std::istringstream fields(header);
    if (!(fields >> m_width >> m_height >> m_progressive) || m_width <= 0 || m_height <= 0) return false;
    // The stream now stands just behind the header line, so all that follows is picture data.
    m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // At least one whole picture is needed, which for 720 by 576 means 829440 bytes.
    return m_bytes.size() >= FrameBytes();
  }
  void Close() override { m_bytes.clear(); }
  bool IsOpen() override { return !m_bytes.empty(); }
  bool IsEof(const CTimeCode*) override { return false; }
  bool IsBof(const CTimeCode*) override { return false; }
  int GotoStart(CTimeCode* reached) override {
    if (reached != nullptr) *reached = CTimeCode();
    m_frame = 0;
    return 0;
  }
  int GotoEnd(CTimeCode* reached) override { return GotoStart(reached); }
  int GotoTC(const CTimeCode* wanted, CTimeCode* reached) override {
    if (wanted == nullptr) return -1;
    if (reached != nullptr) *reached = *wanted;
    // Two fields make a frame, so field 7 gives frame 3. The end of the file is not checked here
    // but in LockVideoTarget.
    m_frame = wanted->GetFieldCount() / 2;
    return 0;
  }
  int FetchTC(const CTimeCode* wanted, CTimeCode* reached) override { return GotoTC(wanted, reached); }
  int GetVideoSystem() override { return 3; }
  double GetDuration() override { return 0; }
  CVideoTarget* LockVideoTarget(const CTimeCode*, int) override {
    // An incomplete picture at the end is not counted. The check for 0 avoids a division by zero
    // while no size has been read.
    const size_t frames = FrameBytes() == 0 ? 0 : m_bytes.size() / FrameBytes();
    // The null returns come before the mutex is taken, so a caller unlocks only after it was given
    // a target.
    if (frames == 0 || m_frame >= frames) return nullptr;
    CYUVFrame* f = m_target.GetFrame();
    if (f->MemAlloc(static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_height), 2, fourcc::YUY2) != 0) {
      return nullptr;
    }
    std::memcpy(f->buffer, m_bytes.data() + m_frame * FrameBytes(), FrameBytes());
    f->progressive = m_progressive;
    m_target.GetInfos()->matrixCoefficients = 1;
    m_lock.lock();
    return &m_target;
  }
  void LockBuffer() override { m_lock.lock(); }
  void UnlockVideoTargetsBefore(const CTimeCode*) override { m_lock.unlock(); }
  void UnlockVideoTarget() override { m_lock.unlock(); }
  bool LockRange(CTimeCode*, CTimeCode*, char*, const CTimeCode*) override { return false; }
  void UnlockRange() override {}
  void SetDirection(AVSource::Direction) override {}
  AVSource::Direction GetDirection() override { return AVSource::Forward; }
  int Preload(int, int) override { return 0; }
  void SetLimits(const CTimeCode*, const CTimeCode*) override {}
  CTimeCode* GetLimitIn() override { return &m_none; }
  CTimeCode* GetLimitOut() override { return &m_none; }
  int GetTcIn(CTimeCode*, CTimeCode*, bool*) override { return -1; }
  int GetFormatValue() override { return -1; }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }
  int Wait4SourceReady(int) override { return 0; }
  // Fits the new in CreateVideoSource; the object must not be used after this call.
  void SelfDelete() override { delete this; }

 private:
  // Packed 4:2:2 takes 2 bytes a pixel. The cast comes first so that the product is formed in
  // size_t, not int.
  size_t FrameBytes() const { return static_cast<size_t>(m_width) * m_height * 2; }

  CVideoTarget m_target;
  std::string m_bytes;
  int m_width = 0;
  int m_height = 0;
  int m_progressive = 0;
  size_t m_frame = 0;
  CTimeCode m_none;
  // Recursive, so a thread that holds the target may also call LockBuffer. It then owes one unlock
  // for each lock, from the same thread.
  std::recursive_mutex m_lock;
};

}  // namespace

// C linkage and default visibility let a loader find this function by its plain name. The caller
// receives the object and ends it with SelfDelete.
extern "C" __attribute__((visibility("default"))) IVideoSource* CreateVideoSource(const char*, const char* text) {
  auto* source = new RawSource();
  source->m_text = text != nullptr ? text : "";
  return source;
}
