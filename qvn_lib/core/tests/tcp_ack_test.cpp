#include "qvn_lib/core/TcpAckFrequency.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

constexpr const char* kInterfaces = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr const char* kClass = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002bE10318}\\";

class TcpAckTest : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root_;
  Registry reg_;
  std::vector<std::string> boxes_;

  qvn::platform::RegistryKey Interface(const std::string& id) {
    return reg_.CreateKey(RegHive::LocalMachine, std::string(kInterfaces) + id).value();
  }
  std::optional<uint32_t> Ack(const std::string& id) {
    auto v = Interface(id).GetDword("TcpAckFrequency");
    return v ? std::optional<uint32_t>(*v) : std::nullopt;
  }
  int Run(bool elevated) {
    TcpAckOptions o;
    o.isRunningElevated = [elevated] { return elevated; };
    o.warningBox = [this](const std::string& title, const std::string& text) { boxes_.push_back(title + "|" + text); };
    return SetTcpAckFrequency(o);
  }
};

TEST_F(TcpAckTest, AllAtOneWritesNothing) {
  Interface("{A}").SetDword("TcpAckFrequency", 1);
  Interface("{B}").SetDword("TcpAckFrequency", 1);
  EXPECT_EQ(Run(true), 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(TcpAckTest, NotElevatedWarnsOnceAndWritesNothing) {
  Interface("{A}").SetString("DhcpIPAddress", "10.0.0.1");
  Interface("{B}").SetString("DhcpIPAddress", "10.0.0.2");
  EXPECT_EQ(Run(false), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0],
            "Quorvane Init Error|TcpAckFrequency is not correctly configured.\r\nYou must restart Quorvane in "
            "Administrator Mode to automatically correct this problem.");
  EXPECT_FALSE(Ack("{A}"));
  EXPECT_FALSE(Ack("{B}"));
}

TEST_F(TcpAckTest, ElevatedCreatesAndCorrectsButSkipsEmptyKeys) {
  Interface("{A}").SetDword("TcpAckFrequency", 2);
  Interface("{B}").SetString("DhcpIPAddress", "10.0.0.2");
  Interface("{Empty}");
  EXPECT_EQ(Run(true), 2);
  EXPECT_EQ(Ack("{A}"), 1u);
  EXPECT_EQ(Ack("{B}"), 1u);
  EXPECT_FALSE(reg_.OpenKey(RegHive::LocalMachine, std::string(kInterfaces) + "{Empty}")->GetValue("TcpAckFrequency").ok());
  EXPECT_NE(RebootQuestion(2).find("Quorvane created 2 new key(s) in Windows Registry."), std::string::npos);
}

TEST_F(TcpAckTest, NoInterfacesRootGivesZero) { EXPECT_EQ(Run(true), 0); }

TEST_F(TcpAckTest, TheCheckIsDisabledOnlyByANonZeroSwitch) {
  EXPECT_FALSE(IsTcpAckFrequencyCheckDisabled());
  auto product = reg_.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane").value();
  EXPECT_FALSE(IsTcpAckFrequencyCheckDisabled());
  product.SetDword("Disable TCPAckFrequency", 0);
  EXPECT_FALSE(IsTcpAckFrequencyCheckDisabled());
  product.SetDword("Disable TCPAckFrequency", 1);
  EXPECT_TRUE(IsTcpAckFrequencyCheckDisabled());
}

TEST_F(TcpAckTest, AdapterDescriptionByExactInterfaceId) {
  auto a = reg_.CreateKey(RegHive::LocalMachine, std::string(kClass) + "0001").value();
  a.SetString("NetCfgInstanceId", "{A}");
  a.SetString("DriverDesc", "Gigabit Adapter");
  reg_.CreateKey(RegHive::LocalMachine, std::string(kClass) + "0002")->SetString("NetCfgInstanceId", "{a}");
  std::string text = "{A}";
  EXPECT_EQ(GetAdapterDescription(text), 0);
  EXPECT_EQ(text, "Gigabit Adapter");
  text = "{Z}";
  EXPECT_EQ(GetAdapterDescription(text), -1);
  EXPECT_EQ(text, "{Z}");
}

TEST_F(TcpAckTest, TheRebootOfferNeverReboots) {
  std::vector<std::string> warnings;
  std::string asked;
  OfferReboot(1, [&](const std::string& q) { asked = q; return true; },
              [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(asked, RebootQuestion(1));
  EXPECT_EQ(warnings, std::vector<std::string>{"Quorvane could not initiate a reboot.  Please restart your computer manually."});
  warnings.clear();
  OfferReboot(1, [](const std::string&) { return false; }, [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
