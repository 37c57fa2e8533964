#pragma once

// A graphics database access component for tests: items with durations,
// scripted failures, and a check of every call's dispatch id and argument
// types against the members the component offers.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugins/effects/GfxPlayout/core/MaestroGamma.h"

namespace gfxtest {

class CFakeGamma : public mmeVideoFx::Orad::MaestroGamma::IDispatchSeam {
 public:
  using CVariant = mmeVideoFx::Orad::MaestroGamma::CVariant;
  using EType = CVariant::EType;

  std::map<std::wstring, int> durations;  // the items
  bool connectAnswer = true;
  bool getFails = false;       // duration read answers -1
  bool setFails = false;       // duration write answers false
  bool duplicateEmpty = false; // duplicate answers ""
  int throwOn = -1;            // this member's call itself fails
  std::wstring lastError = L"database said no";

  struct CCall {
    int id;
    std::vector<CVariant> args;
  };
  std::vector<CCall> calls;
  std::vector<std::string> faults;  // calls that do not match a member

  CVariant Invoke(int32_t id, const std::vector<CVariant>& args) override {
    calls.push_back({id, args});
    static const std::map<int, std::vector<EType>> members = {
        {52, {EType::I4, EType::BStr, EType::I4, EType::BStr, EType::BStr}},
        {53, {}},
        {62, {EType::BStr}},
        {63, {}},
        {70, {EType::BStr, EType::I4}},
        {71, {EType::BStr}},
        {74, {EType::BStr, EType::BStr}},
    };
    const auto member = members.find(id);
    std::vector<EType> types;
    for (const auto& a : args) types.push_back(a.type);
    if (member == members.end() || member->second != types) {
      faults.push_back("call of " + std::to_string(id) + " with " + std::to_string(args.size()) + " arguments");
      throw mmeVideoFx::Orad::MaestroGamma::CComError("no such member");
    }
    if (id == throwOn) throw mmeVideoFx::Orad::MaestroGamma::CComError("dispatch call failed");
    switch (id) {
      case 52: return CVariant::Bool(connectAnswer);
      case 53: return CVariant::Bool(true);
      case 62: return CVariant::Bool(durations.count(args[0].bstr) != 0);
      case 63: return CVariant::BStr(lastError);
      case 70:
        if (setFails || !durations.count(args[0].bstr)) return CVariant::Bool(false);
        durations[args[0].bstr] = args[1].i4;
        return CVariant::Bool(true);
      case 71: return CVariant::I4(getFails || !durations.count(args[0].bstr) ? -1 : durations[args[0].bstr]);
      default: {  // 74
        if (duplicateEmpty || !durations.count(args[0].bstr)) return CVariant::BStr(L"");
        const std::wstring copy = args[0].bstr + L"-copy" + std::to_wstring(++m_nCopies);
        durations[copy] = durations[args[0].bstr];
        return CVariant::BStr(copy);
      }
    }
  }

  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (const auto& c : calls) ids.push_back(c.id);
    return ids;
  }

 private:
  int m_nCopies = 0;
};

// A creator that hands out FAKE (shared with the test).
inline mmeVideoFx::Orad::MaestroGamma::DispatchCreator CreatorOf(const std::shared_ptr<CFakeGamma>& fake) {
  return [fake] { return std::static_pointer_cast<mmeVideoFx::Orad::MaestroGamma::IDispatchSeam>(fake); };
}

}  // namespace gfxtest
