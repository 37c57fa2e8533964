#pragma once

// The check-in report of the toolkit OP-Atom writer: its writer description
// ("FormatWriterInfo" XML) and the AAF composition the toolkit made, handed
// to the destination's report handler as a reportable object.

#include <memory>
#include <string>

#include "mediavocab/vrkcommon/VrkCommon.h"
#include "zok/core/media/buffer.h"

class AMTInfos {
 public:
  AMTInfos() : m_aaf(zok::CreateBuffer()) {}
  virtual ~AMTInfos() = default;
  AMTInfos(const AMTInfos&) = default;
  AMTInfos& operator=(const AMTInfos&) = default;

  const std::string& GetDescription() const { return m_description; }
  void SetDescription(std::string description) { m_description = std::move(description); }
  // The one AAF buffer (shared, not copied).
  std::shared_ptr<zok::IBuffer> GetAafBuffer() const { return m_aaf; }

 private:
  std::string m_description;
  std::shared_ptr<zok::IBuffer> m_aaf;
};

class AMTReport : public VrkCommon::IReportable {
 public:
  std::string GetReportName() const override { return "AMTReport"; }
  AMTInfos& Infos() { return m_infos; }
  const AMTInfos& Infos() const { return m_infos; }

 private:
  AMTInfos m_infos;
};
