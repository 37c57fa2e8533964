#include "plugins/sources/vsrc_keyblend/KeyblendSource.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/Keyblend/KeyMixFile.h"
#include "plugins/effects/Keyblend/KeyblendLink.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "plugins/sources/framework/SourceLog.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

void LogOpenError(const std::string& text) {
  LOG4CXX_ERROR(SourceLogger(), text);
}

// The effect's parameters naming the file, written by the XML writer.
std::string EffectXml(const char* path) {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) throw std::runtime_error("Cvsrc_keyblendSource::Open - cannot make the effect XML");
  xml.CreateRootNode("config")->AddChild("filename")->SetText(path);
  return xml.GetConfigText();
}

}  // namespace

Cvsrc_keyblendSource::Cvsrc_keyblendSource(std::string creationText) { m_text = std::move(creationText); }

Cvsrc_keyblendSource::~Cvsrc_keyblendSource() = default;

VrkTbx::VideoSystem Cvsrc_keyblendSource::SystemOfHeight(uint32_t height) {
  return height == 288 || height == 576 ? VrkTbx::VS_PAL : VrkTbx::VideoSystem(4);
}

void Cvsrc_keyblendSource::FillCheckerboard(CYUVFrame& picture) {
  for (uint32_t y = 0; y < picture.height; ++y) {
    uint8_t* line = picture.buffer + static_cast<size_t>(y) * picture.width;
    const bool lightFirst = (y / 4) % 2 == 0;
    for (uint32_t x = 0; x < picture.width; ++x) line[x] = ((x / 8) % 2 == 0) == lightFirst ? 0x88 : 0x66;
  }
  std::memset(picture.buffer + picture.lumaSize, 128, 2 * static_cast<size_t>(picture.chromaSize));
}

VrkTbx::VideoSystem Cvsrc_keyblendSource::OutputSystem() {
  return m_helper.AdaptVideoSystem(VrkTbx::ClampVideoSystem(m_nVideoSystem), true);
}

int Cvsrc_keyblendSource::GetVideoSystem() { return OutputSystem(); }

double Cvsrc_keyblendSource::GetDuration() {
  const VrkTbx::VideoSystem vs = OutputSystem();
  return TcGetFieldsPerDay(vs) / 2 * TcGetFieldDuration(vs) * 1000.0;
}

bool Cvsrc_keyblendSource::Open(const char* path, const char* options) {
  Close();
  const std::string name = path != nullptr ? path : "";
  ParseOptionText(options, &m_helper.optionTexts);
  ReadOutputOptions(m_helper.optionTexts, m_helper.ownOptions);
  uint32_t width = 0, height = 0, fields = 0;
  VrkTbx::VideoSystem vs = VrkTbx::VS_PAL;
  try {
    std::FILE* file = keymix::OpenForRead(path);
    if (file == nullptr) throw std::runtime_error("Failed to open MKT file " + name);
    try {
      CKMHeaderManagement header;
      header.Read(file);
      keymix::CheckRecords(file, "Cvsrc_keyblendSource", name, header.width, header.height, header.fieldCount,
                           2ull * header.width * header.height + 2ull * (header.width / 2) * header.height,
                           CKMHeaderManagement::kHeaderSize);
      width = header.width;
      height = header.height;
      fields = header.fieldCount;
    } catch (...) {
      std::fclose(file);
      throw;
    }
    std::fclose(file);
    if (fields == 0) throw std::runtime_error("Cvsrc_keyblendSource::Open - no field in file " + name);
    vs = SystemOfHeight(height);
    const int perFrame = TcGetFieldsPerFrame(vs);
    for (uint32_t i = 0; i < fields; ++i) {
      auto work = std::make_shared<CVideoTarget>(new CVideoFrameInfos());
      CYUVFrame& picture = *work->GetFrame();
      if (i == 0) {
        if (picture.MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YYUV) != 0)
          throw std::runtime_error("Cvsrc_keyblendSource::Open - cannot allocate the pictures");
        FillCheckerboard(picture);
      } else if (picture.CopyFrom(m_Work[0]->GetFrame()) != 0) {
        throw std::runtime_error("Cvsrc_keyblendSource::Open - cannot allocate the pictures");
      }
      picture.aspectCode = 2;
      CVideoFrameInfos* infos = work->GetInfos();
      infos->Reset();
      infos->aspectCode = 2;
      infos->chromaFormat = 2;
      infos->frameRateCode = static_cast<uint8_t>(vs);
      infos->matrixCoefficients = width <= 720 ? 5 : 1;
      infos->pictureStructure = fields == 1 ? 3 : static_cast<int>(i % static_cast<uint32_t>(perFrame)) + 1;
      m_Work.push_back(std::move(work));
    }
  } catch (const std::exception& e) {
    LogOpenError(std::string("Cvsrc_keyblendSource::Open - ") + e.what());
    m_Work.clear();
    return false;
  }

  IMMEVideoFx* fx = CreateVideoFx(nullptr);
  bool ok = fx != nullptr;
  try {
    if (!ok) throw std::runtime_error("Cvsrc_keyblendSource::Open - no key-mix effect");
    fx->Config(0.0, EffectXml(path).c_str(), static_cast<int>(width), static_cast<int>(height), vs);
    const double fieldMs = TcGetFieldDuration(vs) * 1000.0;
    std::vector<std::shared_ptr<CVideoTarget>> outputs;
    for (uint32_t i = 0; i < m_Work.size(); ++i) {
      // Each picture gets its own field of the file.
      fx->Process(m_Work[i].get(), i * fieldMs);
      auto out = std::make_shared<CVideoTarget>(new CVideoFrameInfos());
      const int rc = m_helper.ConvertFrame(m_Work[i].get(), true, out.get(), nullptr, m_helper.ownOptions, false, 1, 0, 0);
      if (rc != 0) throw std::runtime_error("Cvsrc_keyblendSource::Open - output conversion failed (" + std::to_string(rc) + ")");
      outputs.push_back(std::move(out));
    }
    VrkTbx::CScopeCriticalSection guard(&m_lock);
    m_Outputs = std::move(outputs);
    m_nVideoSystem = vs;
  } catch (const std::exception& e) {
    LogOpenError(std::string("Cvsrc_keyblendSource::Open - ") + e.what());
    ok = false;
  }
  m_Work.clear();
  if (fx != nullptr) fx->SelfDelete();
  FlushKMCache();
  return ok;
}

void Cvsrc_keyblendSource::Close() {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  m_Outputs.clear();
  m_Work.clear();
}

int Cvsrc_keyblendSource::GotoStart(CTimeCode* reached) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (reached != nullptr) *reached = CTimeCode(0, OutputSystem());
  return 0;
}

int Cvsrc_keyblendSource::GotoEnd(CTimeCode* reached) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  const VrkTbx::VideoSystem vs = OutputSystem();
  if (reached != nullptr) *reached = CTimeCode(TcGetFieldsPerDay(vs) / 2, vs);
  return 0;
}

int Cvsrc_keyblendSource::GotoTC(const CTimeCode* wanted, CTimeCode* reached) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (reached != nullptr) *reached = wanted != nullptr ? *wanted : CTimeCode();
  return 0;
}

CVideoTarget* Cvsrc_keyblendSource::LockVideoTarget(const CTimeCode* tc, int /*waitMs*/) {
  m_lock.Lock();
  if (m_Outputs.empty() || tc == nullptr) {
    m_lock.Unlock();
    return nullptr;
  }
  CVideoTarget* target = m_Outputs[tc->GetFieldCount() % m_Outputs.size()].get();
  target->timeCode = *tc;
  target->secondTimeCode = *tc;
  target->thirdTimeCode = *tc;
  return target;
}
