/*
 * Turns file information codes into framework enum values, checking the range before each cast.
 */
#include "formathandlers/handlers/DataAdapters.h"

namespace zok {
namespace {

class DataAdaptersVrkMxf final : public IDataAdaptersVrkMxf {
 public:
  VrkTbx::VideoSystem ToVideoSystem(int32_t nCode) const override {
    return (nCode >= 1 && nCode <= 8) ? static_cast<VrkTbx::VideoSystem>(nCode) : VrkTbx::VS_NONE;
  }
  VideoAspectRatio ToAspectRatio(int32_t nCode) const override {
    // Only 1 to 4 reach the cast; 0, negative codes and 5 or more give the not-set value.
    return (nCode >= 1 && nCode <= 4) ? static_cast<VideoAspectRatio>(nCode) : VideoAspectRatio_NotSet;
  }
};

}  // namespace

std::shared_ptr<const IDataAdaptersVrkMxf> CreateDataAdaptersVrkMxf() {
  return std::make_shared<DataAdaptersVrkMxf>();
}

}  // namespace zok
