#pragma once

// The Smooth Streaming writer that pushes every stream, as it is produced, to
// a publishing point: one long chunked POST per stream with Basic credentials
// from the target address, its state checked before a stream opens and after
// a failed write, one reconnect per failed write.

#include "zokservices/muxersmooth/HttpTransport.h"
#include "zokservices/muxersmooth/PublishingAddresses.h"
#include "zokservices/muxersmooth/SmoothStreamingWriter.h"

#include <map>
#include <optional>
#include <string>

class ZOKMUXERMICROSOFT_API IIS_FileWriter : public SmoothStreamingWriter::AbstractByteWriter {
 public:
  IIS_FileWriter(const std::wstring& login = {}, const std::wstring& password = {});
  ~IIS_FileWriter();
  IIS_FileWriter(const IIS_FileWriter&) = delete;
  IIS_FileWriter& operator=(const IIS_FileWriter&) = delete;

  bool Init(std::uint32_t streamNumber, std::int32_t accessType, const std::string& outputAddress, int kind,
            const std::wstring& proxyName, const std::wstring& proxyBypass, std::uint16_t port, const std::wstring& login,
            const std::wstring& password);
  bool Write(const std::uint8_t* data, std::uintptr_t size, std::uintptr_t word4, std::uintptr_t word5) override;
  bool Close() override;

  const std::wstring& PostAddress() const { return m_postAddress; }

 private:
  bool StateIsError(const char* where);
  bool Reconnect();

  std::int32_t m_accessType = 0;
  std::wstring m_proxyName;
  std::wstring m_proxyBypass;
  std::wstring m_host;
  std::wstring m_postAddress;
  std::uint16_t m_port = 80;
  HttpWriter m_writer;
  HttpReader m_reader;
  // The stream's header: a new POST starts with it, or the server cannot
  // read the fragments that follow.
  std::vector<std::uint8_t> m_header;
  bool m_headerSeen = false;
};

class ZOKMUXERMICROSOFT_API SmoothStreamingIISWriter : public SmoothStreamingWriter {
 public:
  SmoothStreamingIISWriter(std::int32_t chunkFrames, const SSF::WriterConfigInfo& config);
  ~SmoothStreamingIISWriter() override;

  int Open(const std::string& address) override;
  bool OpenVideoOutput() override;
  bool OpenAudioOutput(std::uint32_t audioIndex) override;
  AbstractByteWriter* GetAudioOutput(std::uint32_t audioIndex) override;
  AbstractByteWriter* GetVideoOutput() override { return &m_videoOutput; }
  bool WritesAudioOnItsOwn() override { return true; }

  std::uint16_t Port() const { return m_port; }
  const std::string& OutputAddress() const { return m_outputAddress; }

 private:
  std::wstring m_proxyName;
  std::wstring m_proxyBypass;
  std::int32_t m_accessType;
  std::wstring m_login;
  std::wstring m_password;
  std::uint16_t m_port = 80;
  IIS_FileWriter m_videoOutput;
  std::map<std::uint32_t, IIS_FileWriter> m_audioOutputs;
};

