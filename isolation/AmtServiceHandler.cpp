#include "isolation/AmtServiceHandler.h"

#include <stdexcept>
#include <thrift/Thrift.h>

namespace {

// A copy up to the first zero byte; an empty copy is no text.
struct Arg {
  explicit Arg(const std::string& s) : text(s.c_str()) {}
  const char* get() const { return text.empty() ? nullptr : text.c_str(); }
  std::string text;
};

std::string UpToZero(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

AMTIsolationServiceHandler::AMTIsolationServiceHandler(std::shared_ptr<IAMT> session, std::function<void()> activity)
    : m_session(std::move(session)), m_activity(std::move(activity)) {
  if (!m_session) throw std::runtime_error("invalid parameter");
}

template <class Step>
void AMTIsolationServiceHandler::RunGuarded(Step&& step) {
  try {
    if (m_activity) m_activity();
    step();
  } catch (const std::exception& e) {
    throw apache::thrift::TException(e.what());
  }
}

void AMTIsolationServiceHandler::GetAmtVersion(std::string& _return) {
  RunGuarded([&] { _return = UpToZero(m_session->GetAmtVersion()); });
}

void AMTIsolationServiceHandler::SetVrkFilePath(const std::string& path) {
  RunGuarded([&] { m_session->SetVrkFilePath(Arg(path).text.c_str()); });
}

void AMTIsolationServiceHandler::CreateAmtInterplayClip(const std::string& a1, const std::string& a2,
                                                        const std::string& a3, const std::string& a4,
                                                        const std::string& a5, const std::string& a6,
                                                        const std::string& a7, const std::string& a8,
                                                        const std::string& a9, const std::string& a10,
                                                        const std::string& a11) {
  RunGuarded([&] {
    const Arg b1(a1), b2(a2), b3(a3), b4(a4), b5(a5), b6(a6), b7(a7), b8(a8), b9(a9), b10(a10), b11(a11);
    m_session->CreateAmtInterplayClip(b1.get(), b2.get(), b3.get(), b4.get(), b5.get(), b6.get(), b7.get(),
                                      b8.get(), b9.get(), b10.get(), b11.get());
  });
}

void AMTIsolationServiceHandler::CreateAmtTrack(int32_t essence_type, int32_t track_n) {
  RunGuarded([&] { m_session->CreateAmtTrack(essence_type, track_n); });
}

void AMTIsolationServiceHandler::CloseAmtTrack(int32_t track_number) {
  RunGuarded([&] { m_session->CloseAmtTrack(track_number); });
}

void AMTIsolationServiceHandler::WriteAmtTrackSample(int32_t track_number, const std::string& data) {
  WriteAmtTrackSample(track_number, data.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(data.data()),
                      static_cast<std::uint32_t>(data.size()));
}

void AMTIsolationServiceHandler::WriteAmtTrackSample(int32_t track_number, const std::uint8_t* data,
                                                     std::uint32_t count) {
  RunGuarded([&] { m_session->WriteAmtTrackSample(track_number, data, count); });
}

void AMTIsolationServiceHandler::GetAmtFileSpecification(std::string& _return, int32_t essence_type,
                                                         int32_t track_n) {
  RunGuarded([&] {
    const char* out = nullptr;
    m_session->GetAmtFileSpecification(essence_type, track_n, &out);
    _return = UpToZero(out);
  });
}

void AMTIsolationServiceHandler::GetMobIDs(MobIDs& _return) { Identifiers(&IAMT::GetMobIDs, _return); }

void AMTIsolationServiceHandler::CreateMobIDs(MobIDs& _return) { Identifiers(&IAMT::CreateMobIDs, _return); }

void AMTIsolationServiceHandler::Identifiers(void (IAMT::*call)(const char**, const char**), MobIDs& _return) {
  RunGuarded([&] {
    const char* master = nullptr;
    const char* source = nullptr;
    ((*m_session).*call)(&master, &source);
    _return.masterMobID = UpToZero(master);
    _return.sourceMobID = UpToZero(source);
  });
}

void AMTIsolationServiceHandler::GetUpdatedAaf(std::string& _return, bool finalize_aaf) {
  RunGuarded([&] {
    std::uint32_t size = 0;
    const std::uint8_t* bytes = nullptr;
    m_session->GetUpdatedAaf(&size, &bytes, finalize_aaf);
    _return.assign(reinterpret_cast<const char*>(bytes), bytes ? size : 0);
  });
}

void AMTIsolationServiceHandler::CloseAmtFile() {
  RunGuarded([&] { m_session->CloseAmtFile(); });
}
