#include "ftp/FileReaderFactory.h"

#include <cctype>
#include <new>

#include "mediavocab/settings/MachineSettings.h"

std::shared_ptr<FileReaderFactory> FileReaderFactory::CreateInstance() {
  return std::make_shared<FileReaderFactory>(m_pMaker);
}

int FileReaderFactory::ChooseReaderKind(const std::string& sPath, bool& bUseTbx, uint32_t& nMinRead,
                                        uint32_t& nMaxRead) {
  if (sPath.size() >= 4) {
    std::string head = sPath.substr(0, 4);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "ftp:") return kFileReaderFtp;
  }
  if (bUseTbx) {
    ReadTbxReaderSettings(bUseTbx, nMinRead, nMaxRead);
    if (bUseTbx) return kFileReaderToolbox;
  }
  return kFileReaderLocal;
}

void FileReaderFactory::ReadTbxReaderSettings(bool& bUseTbx, uint32_t& nMinRead, uint32_t& nMaxRead) {
  if (const auto v = qvn::settings::UseTbxReader()) bUseTbx = *v;
  if (const auto v = qvn::settings::TbxReaderMinRead()) nMinRead = *v;
  if (const auto v = qvn::settings::TbxReaderMaxRead()) nMaxRead = *v;
}

CVrkFileReader* FileReaderFactory::CreateLocalFileReader() {
  if (!m_pMaker) return nullptr;
  try {
    return m_pMaker->MakeLocalReader();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CVrkFileReader* FileReaderFactory::CreateTbxFileReader(uint32_t nMinRead, uint32_t nMaxRead) {
  if (!m_pMaker) return nullptr;
  try {
    return m_pMaker->MakeTbxReader(nMinRead, nMaxRead);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CVrkFileReader* FileReaderFactory::CreateFTPFileReader(uint32_t nBufferSize, const std::string& sName) {
  if (!m_pMaker) return nullptr;
  try {
    return m_pMaker->MakeFtpReader(nBufferSize, sName);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
