#pragma once

// What every effect plug-in offers besides its effect objects: parameter
// records with their proxies, the windowless configuration boxes, and the
// export macro of the C-linkage entry points. Effects throw
// std::runtime_error (a std::exception) with a text naming the class and
// the operation.

#include <stdexcept>
#include <string>

#include "vrkdatareader/targets/EffectInterfaces.h"

// An exported entry point of an effect plug-in (C linkage, default
// visibility: the only symbols a plug-in shows).
#define QVN_FX_EXPORT extern "C" __attribute__((visibility("default")))

// A window handle of the editing host; no window is ever made here.
using HWND = void*;

// Base of every effect's parameter record (plain copyable members).
class IFXProxyData {
 public:
  virtual ~IFXProxyData() = default;
  // Lets the records default their own member-wise comparison.
  bool operator==(const IFXProxyData&) const = default;
};

// A parameter proxy: one record, read from and written to parameter XML.
class IFXConfigProxy {
 public:
  virtual ~IFXConfigProxy() = default;
  virtual void Reset() = 0;
  // Reset first, so that a missing parameter keeps its default.
  virtual void ReadFromXML(const char* configXml) = 0;
  virtual std::string SaveToXML() const = 0;
  virtual IFXProxyData* GetProxyData() = 0;
  // Throws "Data does not have the right type" for another effect's record.
  virtual void SetProxyData(IFXProxyData* data) = 0;
  virtual void SelfDelete() = 0;
};

template <class Data>
class CFXConfigProxy : public IFXConfigProxy {
 public:
  IFXProxyData* GetProxyData() override { return &m_Data; }
  void SetProxyData(IFXProxyData* data) override {
    auto* typed = dynamic_cast<Data*>(data);
    if (typed == nullptr) throw std::runtime_error("Data does not have the right type");
    m_Data = *typed;
  }
  void SelfDelete() override { delete this; }

  Data* GetData() { return &m_Data; }
  const Data* GetData() const { return &m_Data; }
  void SetData(const Data& data) { m_Data = data; }

 protected:
  Data m_Data;
};

// Configuration boxes. A box has no window here: InitConfigBox gives null and
// the box keeps its parameters in its own model (SetConfigString /
// GetConfigString work without a window).
class IMMEVideoFxConfigBox {
 public:
  virtual void SelfDelete() = 0;
  virtual HWND InitConfigBox(HWND parent) = 0;
  virtual void EndConfigBox() = 0;
  virtual HWND GetWindowHandle() = 0;
  virtual void SetConfigString(const char* configXml) = 0;
  virtual std::string GetConfigString() = 0;

 protected:
  ~IMMEVideoFxConfigBox() = default;
};

class IMMEVideoTransitionFxConfigBox {
 public:
  virtual void SelfDelete() = 0;
  virtual HWND InitConfigBox(HWND parent) = 0;
  virtual void EndConfigBox() = 0;
  virtual HWND GetWindowHandle() = 0;
  // totalFrames: the transition's length in frames.
  virtual void SetConfigString(const char* configXml, unsigned totalFrames) = 0;
  virtual std::string GetConfigString() = 0;

 protected:
  ~IMMEVideoTransitionFxConfigBox() = default;
};

class IMMEAudioFxConfigBox {
 public:
  virtual void SelfDelete() = 0;
  virtual HWND InitConfigBox(HWND parent) = 0;
  virtual void EndConfigBox() = 0;
  virtual HWND GetWindowHandle() = 0;
  virtual void SetConfigString(const char* configXml) = 0;
  virtual std::string GetConfigString() = 0;

 protected:
  ~IMMEAudioFxConfigBox() = default;
};

// The creators of the proxies and boxes.
using CreateFxConfigFn = IFXConfigProxy* (*)(void* unused);
using CreateVideoFxConfigBoxFn = IMMEVideoFxConfigBox* (*)(void* unused);
using CreateVideoTransitionFxConfigBoxFn = IMMEVideoTransitionFxConfigBox* (*)(void* unused);
using DoesSupportFn = bool (*)(unsigned features);

// The notices a box posts to its host when the user changed a parameter.
inline constexpr unsigned kVideoFxChangedMessage = 1280;
inline constexpr unsigned kTransitionFxChangedMessage = 1281;
// The data-exchange message of a box: first parameter 0 record to controls,
// 1 controls to record.
inline constexpr unsigned kDataExchangeMessage = 1025;
