#pragma once

// A session that hands every call to an inner one: the base of sessions that
// change a few calls of another (they override just those).

#include <memory>
#include <stdexcept>
#include <utility>

#include "writers/avid/isolation/IAMT.h"

class CAMTForwarder : public IAMT {
 public:
  // An empty session is refused ("invalid parameter").
  void SetInnerSession(std::shared_ptr<IAMT> inner) {
    if (!inner) throw std::runtime_error("invalid parameter");
    m_inner = std::move(inner);
  }

  const char* GetAmtVersion() override { return Inner().GetAmtVersion(); }
  void SetVrkFilePath(const char* path) override { Inner().SetVrkFilePath(path); }
  void CreateAmtInterplayClip(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                              const char* a6, const char* a7, const char* a8, const char* a9, const char* a10,
                              const char* a11) override {
    Inner().CreateAmtInterplayClip(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
  }
  void CreateAmtTrack(std::int32_t e, std::int32_t n) override { Inner().CreateAmtTrack(e, n); }
  void CloseAmtTrack(std::int32_t n) override { Inner().CloseAmtTrack(n); }
  void WriteAmtTrackSample(std::int32_t n, const std::uint8_t* d, std::uint32_t c) override {
    Inner().WriteAmtTrackSample(n, d, c);
  }
  void FlushSamples() override { Inner().FlushSamples(); }
  void GetAmtFileSpecification(std::int32_t e, std::int32_t n, const char** out) override {
    Inner().GetAmtFileSpecification(e, n, out);
  }
  void GetMobIDs(const char** m, const char** s) override { Inner().GetMobIDs(m, s); }
  void CreateMobIDs(const char** m, const char** s) override { Inner().CreateMobIDs(m, s); }
  void GetUpdatedAaf(std::uint32_t* size, const std::uint8_t** buf, bool f) override {
    Inner().GetUpdatedAaf(size, buf, f);
  }
  void CloseAmtFile() override { Inner().CloseAmtFile(); }

 protected:
  // The inner session; "invalid parameter" while there is none.
  IAMT& Inner() {
    if (!m_inner) throw std::runtime_error("invalid parameter");
    return *m_inner;
  }

 private:
  std::shared_ptr<IAMT> m_inner;
};
