#include "zokservices/muxersmooth/SmoothStreamingIISWriter.h"

#include "toolbox/crypto/Protector.h"
#include "toolbox/log/CodePage.h"
#include "zokservices/muxersmooth/MuxerLog.h"

#include <regex>

namespace {

constexpr std::size_t kMaxAddress = 4096;
constexpr const char* kExpectedForm = "http://login:password@host/publishingPoint.isml/Streams(Name)";

std::wstring Wide(const std::string& s) { return Utf8ToWide(s); }
std::string Narrow(const std::wstring& s) { return WideToUtf8(s); }

}  // namespace

IIS_FileWriter::IIS_FileWriter(const std::wstring& login, const std::wstring& password)
    : m_writer(login, password, 1), m_reader(login, password) {}

IIS_FileWriter::~IIS_FileWriter() = default;

bool IIS_FileWriter::StateIsError(const char* where) {
  const std::string response = m_reader.read();
  if (GetState(response) == "Error") {
    SSW_ERROR(where, "PublisingPoint state notify an error : " << response);
    return true;
  }
  return false;
}

bool IIS_FileWriter::Init(std::uint32_t streamNumber, std::int32_t accessType, const std::string& outputAddress, int kind,
                          const std::wstring& proxyName, const std::wstring& proxyBypass, std::uint16_t port,
                          const std::wstring& login, const std::wstring& password) {
  constexpr const char* kWhere = "IIS_FileWriter::Init";
  m_accessType = accessType;
  m_proxyName = proxyName;
  m_proxyBypass = proxyBypass;
  m_port = port;
  try {
    if (outputAddress.size() > kMaxAddress) throw std::length_error("address too long");
    static const std::regex kStream(R"(^(https?)://([^/]+)(.*)\)$)");
    std::smatch m;
    if (!std::regex_search(outputAddress, m, kStream)) throw std::invalid_argument("not a stream address");
    m_host = Wide(m[2].str());
    m_postAddress = Wide(m[1].str()) + L"://" + m_host + Wide(m[3].str()) + (kind == 0 ? L"_video_" : L"_audio_") +
                    std::to_wstring(streamNumber) + L")";
  } catch (const std::exception& e) {
    SSW_ERROR(kWhere, "Init IIS_FileWriter failed " << e.what());
    return false;
  }
  m_writer.setCredentials(login, password);
  m_reader.setCredentials(login, password);
  if (!m_reader.Connect(GetStateUrl(m_postAddress), m_accessType, m_proxyName, m_proxyBypass, m_port)) return false;
  if (StateIsError(kWhere)) return false;
  return m_writer.Connect(m_postAddress, m_accessType, m_proxyName, m_proxyBypass, m_port);
}

bool IIS_FileWriter::Reconnect() {
  if (!m_writer.Connect(m_postAddress, m_accessType, m_proxyName, m_proxyBypass, m_port)) {
    SSW_ERROR("IIS_FileWriter::Write", "failed to reconnect after connexion error");
    return false;
  }
  return true;
}

bool IIS_FileWriter::Write(const std::uint8_t* data, std::uintptr_t size, std::uintptr_t word4, std::uintptr_t) {
  constexpr const char* kWhere = "IIS_FileWriter::Write";
  if (size > 0xFFFFFFFFu) return false;
  const bool isHeader = !m_headerSeen && (word4 == ssfkit::kOutputHeader || word4 == 0);
  if (isHeader) {
    m_header.assign(data, data + size);
    m_headerSeen = true;
  }
  const auto n = static_cast<std::uint32_t>(size);
  if (m_writer.write(data, n)) return true;
  if (m_postAddress.empty()) return false;  // never opened
  if (!m_reader.Connect(GetStateUrl(m_postAddress), m_accessType, m_proxyName, m_proxyBypass, m_port)) return false;
  if (StateIsError(kWhere)) return false;
  if (!Reconnect()) return false;
  if (!isHeader && m_headerSeen && !m_writer.write(m_header.data(), static_cast<std::uint32_t>(m_header.size()))) return false;
  return m_writer.write(data, n);
}

bool IIS_FileWriter::Close() { return m_writer.Close(); }

SmoothStreamingIISWriter::SmoothStreamingIISWriter(std::int32_t chunkFrames, const SSF::WriterConfigInfo& config)
    : SmoothStreamingWriter(chunkFrames, config),
      m_proxyName(config.proxyName),
      m_proxyBypass(config.proxyBypass),
      m_accessType(config.httpAccessType) {}

SmoothStreamingIISWriter::~SmoothStreamingIISWriter() { m_audioOutputs.clear(); }

int SmoothStreamingIISWriter::Open(const std::string& address) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  constexpr const char* kWhere = "SmoothStreamingIISWriter::Open";
  std::string shown = WithoutCredentials(address);
  if (shown.size() > 256) shown = shown.substr(0, 256) + "...";
  try {
    if (!IsValidTarget(address)) {
      SSW_ERROR(kWhere, " SmoothStreaming writer must point to " << kExpectedForm << ", current : " << shown);
      return -1;
    }
    ReportMasterFile(shown, m_pReportHandler);
    const auto target = ParsePublishingTarget(address);
    if (!target) {
      SSW_ERROR(kWhere, " SmoothStreaming writer must point to " << kExpectedForm << ", current : " << shown);
      return -1;
    }
    std::string password = target->password;
    if (qvn::protect::IsProtected(password)) {
      const auto opened = qvn::protect::Unprotect(password, "Smooth Streaming target");
      if (!opened) {
        SSW_ERROR(kWhere, " The protected password of " << shown << " does not open for this user");
        return -1;
      }
      password = *opened;
    }
    m_login = Wide(target->login);
    m_password = Wide(password);
    m_port = target->hasPort ? target->port : (target->scheme == "https" ? 443 : 80);
    m_outputAddress = target->outputAddress;
    if (target->scheme == "http")
      SSW_WARN(kWhere, " Basic credentials go to " << target->host << " over plain http");

    static const std::regex kPoint(R"(^(https?)://([^/]+)(.*).isml)");
    std::smatch p;
    if (!std::regex_search(m_outputAddress, p, kPoint)) throw std::invalid_argument("no publishing point");
    const std::wstring point = Wide(p[1].str() + "://" + p[2].str() + p[3].str() + ".isml");
    {
      HttpReader probe(m_login, m_password);
      const std::wstring state = point + L"/State";
      probe.Connect(state, m_accessType, m_proxyName, m_proxyBypass, m_port);
      const std::string response = probe.read();
      SSW_INFO(kWhere, "State  [path=" << Narrow(state) << "] [response=" << response << "]");
    }
    HttpWriter preconnect(m_login, m_password, 1);
    if (!preconnect.Connect(point, m_accessType, m_proxyName, m_proxyBypass, m_port))
      SSW_WARN(kWhere, "Preconnect POST connect failed");
    if (!preconnect.write(nullptr, 0)) SSW_WARN(kWhere, "Preconnect POST write failed");
    if (!preconnect.Close()) SSW_WARN(kWhere, "Preconnect POST close failed");
  } catch (const std::exception& e) {
    SSW_ERROR(kWhere, " Fail to resolve expression " << e.what());
    return -1;
  }
  return 0;
}

bool SmoothStreamingIISWriter::OpenVideoOutput() {
  return m_videoOutput.Init(static_cast<std::uint32_t>(m_startRecord.bitRate), m_accessType, m_outputAddress, 0,
                            m_proxyName, m_proxyBypass, m_port, m_login, m_password);
}

bool SmoothStreamingIISWriter::OpenAudioOutput(std::uint32_t audioIndex) {
  auto& output = m_audioOutputs.try_emplace(audioIndex).first->second;
  return output.Init(audioIndex, m_accessType, m_outputAddress, 1, m_proxyName, m_proxyBypass, m_port, m_login,
                     m_password);
}

SmoothStreamingWriter::AbstractByteWriter* SmoothStreamingIISWriter::GetAudioOutput(std::uint32_t audioIndex) {
  return &m_audioOutputs.try_emplace(audioIndex).first->second;
}
