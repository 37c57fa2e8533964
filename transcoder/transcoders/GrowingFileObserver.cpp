#include "transcoder/transcoders/GrowingFileObserver.h"

#include <filesystem>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "transcoder/transcoders/TranscodersLog.h"

namespace {
constexpr int kLibraryClient = 0;
constexpr int kLibraryTimeoutMs = 15000;
}  // namespace

std::string CQvnGrowingFileObserver::SidePathOf(const std::string& mediaPath) {
  // Only the file name's extension goes: a dot in a folder name stays.
  std::filesystem::path path(mediaPath);
  if (path.has_extension() && path.filename() != path.extension()) path.replace_extension();
  return path.string() + ".vrk.xml";
}

CQvnGrowingFileObserver::CQvnGrowingFileObserver(const std::string& mediaPath, const std::string& sidePath,
                                                 ClientMaker maker, Waiter waiter,
                                                 qvn::clipinfo::SideFileReadOptions sideFiles)
    : CMMEObserver("QvnGrowingFileObserver"),
      m_mediaPath(mediaPath),
      m_sidePath(sidePath.empty() ? SidePathOf(mediaPath) : sidePath),
      m_maker(std::move(maker)),
      m_waiter(std::move(waiter)),
      m_sideFiles(std::move(sideFiles)) {
  if (!m_maker) {
    m_maker = []() -> std::unique_ptr<VrkFluxbench> {
      try {
        return MakeVrkFluxbench(kLibraryClient, kLibraryTimeoutMs);
      } catch (const std::exception&) {
        return nullptr;
      }
    };
  }
  if (!m_waiter) {
    m_waiter = [](VrkTbx::CEvent& cancel, uint32_t ms) { return cancel.Wait(ms) == VrkTbx::kWaitObject0; };
  }
}

CQvnGrowingFileObserver::~CQvnGrowingFileObserver() = default;

uint32_t CQvnGrowingFileObserver::LimitOf(int64_t duration) {
  return duration < static_cast<int64_t>(kEndMargin) + 1 ? 0u : static_cast<uint32_t>(duration - kEndMargin);
}

void CQvnGrowingFileObserver::ResetCancel() {
  if (m_cancel) m_cancel->Reset();
}

void CQvnGrowingFileObserver::OnReset() {}

void CQvnGrowingFileObserver::OnStateChanging(int nNewState) {
  if (nNewState == kStateStop) {
    if (m_cancel) m_cancel->Set();
  } else if (nNewState == kStateDump) {
    if (Init() != 0) {
      m_growing = false;
      LOG4CXX_WARN(qvn::transcoders::Logger(),
                   "CQvnGrowingFileObserver::OnStateChanging Growing file observer initialization failed");
    }
  }
}

bool CQvnGrowingFileObserver::CheckGrowingMode(bool keep) {
  VrkMXFInfoEx info;
  if (VrkMXFInfoEx::LoadVrkMetadatasFromFile(m_sidePath, info, -1, {}, m_sideFiles)) {
    m_growing = info.m_nFileGrowing == 1 || info.m_nFileGrowing == 2;
    return true;
  }
  LOG4CXX_WARN(qvn::transcoders::Logger(),
               "CQvnGrowingFileObserver::CheckGrowingMode GrowingFileObserver can not load source metadata from "
                   << m_sidePath);
  if (!keep) m_growing = false;
  return m_growing;
}

int CQvnGrowingFileObserver::Init() {
  if (!CheckGrowingMode(false) || !m_growing) return 0;
  auto cancel = std::make_unique<VrkTbx::CEvent>();
  if (!cancel->Create(nullptr, true, false, nullptr)) {
    LOG4CXX_WARN(qvn::transcoders::Logger(), "CQvnGrowingFileObserver::Init Creation of cancel event FAILED !!");
    return -1;
  }
  m_cancel = std::move(cancel);
  m_client = m_maker();
  if (!m_client) {
    LOG4CXX_WARN(qvn::transcoders::Logger(), "CQvnGrowingFileObserver::Init Roruv aded initialization failed !!");
    return -1;
  }
  const int opened = m_client->Open(m_mediaPath.c_str());
  if (opened != 0) {
    m_client.reset();
    if (opened == VrkFluxbench::kLibraryFailed) {
      LOG4CXX_WARN(qvn::transcoders::Logger(), "CQvnGrowingFileObserver::Init Can not open fluxbench dll");
    } else {
      LOG4CXX_WARN(qvn::transcoders::Logger(),
                   "CQvnGrowingFileObserver::Init Roruv aded can not open source file (" << m_mediaPath << ")   !!");
    }
    return -1;
  }
  m_info = VrkFluxbenchInfo{};
  if (m_client->GetInfo(&m_info) != 0) {
    LOG4CXX_WARN(qvn::transcoders::Logger(), "CQvnGrowingFileObserver::Init Roruv aded can not get media info from "
                                             "source file ("
                                                 << m_mediaPath << ")  !!");
    return -1;
  }
  LOG4CXX_INFO(qvn::transcoders::Logger(), "CQvnGrowingFileObserver::Init Roruv aded retrieved infos : tcin = "
                                               << m_info.tcIn << ", duration = " << m_info.tcDuration
                                               << ", video sys = " << m_info.systemCode << "[" << m_info.frameRate
                                               << "]");
  m_fieldsLimit = LimitOf(m_info.tcDuration);
  return 0;
}

bool CQvnGrowingFileObserver::MustWait() {
  if (!m_growing || m_consumedFields < m_fieldsLimit || !CheckGrowingMode(true)) return false;
  // A side file that now says the recording ended makes the observer passive at once.
  if (!m_growing) return false;
  if (!m_client) return false;
  // The client reports success; the end it now knows comes with a fresh description.
  VrkFluxbenchInfo current;
  if (m_client->GetTCOut(0) != 0 || m_client->GetInfo(&current) != 0) {
    LOG4CXX_WARN(qvn::transcoders::Logger(),
                 "CQvnGrowingFileObserver::MustWait Roruv aded can not get tc out from source file (" << m_mediaPath
                                                                                                      << ")   !!");
    return false;
  }
  const int64_t tcOut = static_cast<int64_t>(current.tcIn) + current.tcDuration;
  const int64_t duration = tcOut - m_info.tcIn;
  m_fieldsLimit = LimitOf(duration);
  LOG4CXX_INFO(qvn::transcoders::Logger(), "CQvnGrowingFileObserver::MustWait New tc out : "
                                               << tcOut << " -> duration : " << duration
                                               << ", fieldsLimit : " << m_fieldsLimit);
  return m_consumedFields >= m_fieldsLimit;
}

void CQvnGrowingFileObserver::Update() {
  m_consumedFields += m_info.systemCode < 6 ? 2u : 1u;
  if (!MustWait()) return;
  for (int retries = 0;; ++retries) {
    if (m_cancel && m_waiter(*m_cancel, m_waitPeriodMs)) return;
    if (retries > m_retryLimit) break;
    if (!MustWait()) return;
  }
  LOG4CXX_WARN(qvn::transcoders::Logger(), "CQvnGrowingFileObserver::Update Source file is growing too slowly, time out");
}
