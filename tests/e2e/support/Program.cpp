#include "tests/e2e/support/Program.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/registry/registry.h"
#include "sim/testpeers/program_ports.h"

namespace fs = std::filesystem;
using qvn::platform::RegHive;
using qvn::platform::Registry;

namespace qvn::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string ConfigureEnvelope(const std::string& reportingUrl, int frequency) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:c=\"http://www.vrksystems.example/XMLSchema/QvnConfig/\"><e:Body>"
         "<c:Configure><c:request><c:MorvicHostName>e2e-configurator</c:MorvicHostName>"
         "<c:EnableRetry>true</c:EnableRetry><c:FileReader>false</c:FileReader><c:FileWriter>true</c:FileWriter>"
         "<c:IPRetry>3</c:IPRetry><c:IPRetryTimeout>2000</c:IPRetryTimeout><c:SchemaVersion>1.04.00</c:SchemaVersion>"
         "<c:MaxLogSize>10</c:MaxLogSize><c:MaxTransferRate>0</c:MaxTransferRate><c:QTRef>false</c:QTRef>"
         "<c:ReportingFrequency>" + std::to_string(frequency) + "</c:ReportingFrequency><c:ReportingGroup>G</c:ReportingGroup>"
         "<c:ReportingNickname>N</c:ReportingNickname><c:ReportingSoapUri>" + reportingUrl +
         "</c:ReportingSoapUri></c:request></c:Configure></e:Body></e:Envelope>";
}

}  // namespace

bool SoapReply::IsFault() const { return body.find(":Fault>") != std::string::npos; }

std::string SoapReply::FaultCode() const {
  static const std::regex code(R"(<faultcode[^>]*>([^<]*)</faultcode>)");
  std::smatch m;
  if (std::regex_search(body, m, code)) return m[1];
  static const std::regex code12(R"(<[A-Za-z0-9-]*:?Code>\s*<[A-Za-z0-9-]*:?Value>([^<]*)<)");
  if (std::regex_search(body, m, code12)) return m[1];
  return "";
}

SoapReply PostSoap(uint16_t port, const std::string& path, const std::string& body, std::chrono::seconds timeout) {
  const auto r = testsupport::RunCommand(
      {"curl", "-s", "-S", "--max-time", std::to_string(timeout.count()), "-H", "Content-Type: text/xml; charset=utf-8",
       "-w", "\n%{http_code}", "--data-binary", "@-", "http://127.0.0.1:" + std::to_string(port) + path},
      body);
  SoapReply reply;
  if (!r.started) {
    ADD_FAILURE() << "curl is missing";
    return reply;
  }
  const auto cut = r.out.rfind('\n');
  reply.body = cut == std::string::npos ? r.out : r.out.substr(0, cut);
  reply.httpStatus = cut == std::string::npos ? 0 : std::atoi(r.out.c_str() + cut + 1);
  return reply;
}

bool WaitForText(const fs::path& file, const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  do {
    std::error_code ec;
    if (fs::is_regular_file(file, ec) && testsupport::ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < end);
  return false;
}

Program::Program(ProgramOptions options) : m_root("qvn-e2e-") {
  if (!testsupport::HaveProgram("curl")) throw std::runtime_error("curl is needed");
  WriteInstallationValues(options);
  {
    Registry reg;
    auto key = reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
    if (!key) throw std::runtime_error("cannot write the program's settings");
    // Asked ports: free now, taken by the program within a second. Should
    // another process take one first, the program moves on by itself and
    // the launcher reads the port it bound from its log.
    if (!key->SetDword("SOAP Job Port", testpeers::FreeLoopbackPort()) ||
        !key->SetDword("SOAP Config Port", testpeers::FreeLoopbackPort()) ||
        !key->SetString("SOAP Bind Address", "127.0.0.1"))
      throw std::runtime_error("cannot write the SOAP ports");
    for (const auto& [name, value] : options.settings)
      if (!key->SetDword(name, value)) throw std::runtime_error("cannot write the setting " + name);
    if (options.reporting) {
      auto rep = reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane\\Reporting");
      const auto& r = *options.reporting;
      if (!rep || !rep->SetDword("ReportMode", r.mode) || !rep->SetDword("SOAPBonjourEnabed", r.bonjour) ||
          !rep->SetDword("SOAPBonjourFrequency", r.frequency) || !rep->SetDword("SOAPManualFrequency", r.frequency) ||
          !rep->SetDword("XMLFrequency", r.frequency) || !rep->SetString("XMLPath", "C:\\VrkLogs\\Quorvane\\") ||
          !rep->SetString("SOAPManualServer", r.manualServer) || !rep->SetDword("CacheTimeLimit(minutes)", 120) ||
          !rep->SetString("Group", "G") || !rep->SetString("Nickname", "N"))
        throw std::runtime_error("cannot write the reporting settings");
    }
  }
  m_options = options;
  if (m_options.beforeStart) m_options.beforeStart(*this);
  Launch();
}

void Program::Launch() {
  const ProgramOptions& options = m_options;
  std::vector<std::string> argv{options.program.empty() ? std::string(QVN_PROGRAM) : options.program.string(), "NoGUI"};
  if (options.dragAndDrop) argv.push_back("DnD");
  if (options.openFilesHard != 0) {
    argv.insert(argv.begin(), {"prlimit",
                               "--nofile=" + std::to_string(options.openFilesSoft) + ":" +
                                   std::to_string(options.openFilesHard),
                               "--"});
  }
  testpeers::PeerProcess::Options o(argv);
  o.logFile = m_root.Dir().File("console.txt");
  o.workDir = m_root.Dir().Path();
  // The program starts its job service first, then its configuration service.
  m_process = testpeers::PeerProcess::Start(o);
  const auto end = Clock::now() + options.startTimeout;
  m_jobPort = BoundPort("JobServer", end);
  m_configPort = BoundPort("ConfigServer", end);
  // The console has every line too, also when the log file cannot be written.
  const auto started = [this] {
    return (LogText() + ConsoleText()).find("Configurator status: not configured") != std::string::npos;
  };
  while (!started()) {
    if (Clock::now() > end || !m_process.Running())
      throw std::runtime_error("the program did not start:\n" + ConsoleText());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!options.dragAndDrop && options.configure && !Configure())
    throw std::runtime_error("the Configure request was not accepted");
}

void Program::Restart() {
  if (m_process.Running()) throw std::logic_error("the program still runs");
  ++m_runs;
  std::error_code ec;
  const std::string run = "run" + std::to_string(m_runs);
  fs::rename(MainLog(), LogFolder() / ("Quorvane." + run + ".log"), ec);
  fs::rename(m_root.Dir().File("console.txt"), m_root.Dir().File("console." + run + ".txt"), ec);
  Launch();
}

bool Program::Configure(const std::string& reportingUrl, int frequencySeconds) const {
  const SoapReply r = PostConfig(ConfigureEnvelope(reportingUrl, frequencySeconds));
  return r.body.find("ConfigureResponse") != std::string::npos;
}

Program::~Program() { Stop(); }

uint16_t Program::BoundPort(const std::string& service, Clock::time_point end) const {
  // The program moves on when an asked port is taken: the one it bound is
  // read from its log.
  const uint16_t port =
      testpeers::WaitForBoundServicePort(m_process, [this] { return ConsoleText() + LogText(); }, service, end);
  if (port == 0) throw std::runtime_error("the program bound no SOAP service:\n" + ConsoleText());
  return port;
}

void Program::WriteInstallationValues(const ProgramOptions& options) {
  // As scripts/run.sh does: the single machine's installation values, which
  // the program never makes itself, merged into the fresh hives.
  const std::string qvnreg = options.qvnreg.empty() ? std::string(QVN_QVNREG) : options.qvnreg.string();
  const std::string values = options.installValues.empty() ? std::string(QVN_INSTALL_REG) : options.installValues.string();
  const auto r = testsupport::RunCommand({qvnreg, "import", "--keep-existing", values});
  if (!r.Ok()) throw std::runtime_error("qvnreg could not write the installation values: " + r.out + r.err);
}

fs::path Program::LogFolder() const { return Root() / "C" / "Quorvane"; }
fs::path Program::MainLog() const { return LogFolder() / "Quorvane.log"; }
fs::path Program::StatusCsv() const { return LogFolder() / "Quorvane.csv"; }

std::string Program::LogText() const {
  std::error_code ec;
  return fs::is_regular_file(MainLog(), ec) ? testsupport::ReadFile(MainLog()) : std::string();
}

std::string Program::ConsoleText() const {
  std::error_code ec;
  const fs::path console = m_root.Dir().File("console.txt");
  return fs::exists(console, ec) ? testsupport::ReadFile(console) : std::string();
}

fs::path Program::Mapped(const std::string& windowsPath) const {
  if (windowsPath.size() < 2 || windowsPath[1] != ':') throw std::invalid_argument("not a drive path: " + windowsPath);
  std::string rest = windowsPath.substr(2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return Root() / std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(windowsPath[0])))) / rest;
}

SoapReply Program::PostJob(const std::string& envelope, std::chrono::seconds timeout) const {
  return PostSoap(m_jobPort, "/Services/Morvic/JobServer", envelope, timeout);
}

SoapReply Program::PostConfig(const std::string& envelope) const {
  return PostSoap(m_configPort, "/Services/Morvic/ConfigServer", envelope);
}

int Program::Stop(std::chrono::milliseconds grace) { return m_process.Stop(grace); }

}  // namespace qvn::e2e
