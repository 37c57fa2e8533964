#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace notif {
class BasicHttpBinding_USCOREINotificationCenterProxy;
class NamespaceTable;
}  // namespace notif

// The client of the notification center: settles the endpoint (a URL given
// by hand, or an instance found over DNS-SD), asks whether the center is
// alive and posts notifications. It throws nothing; its diagnostics go as
// lines into the owner's stream.
class NotificationCenter {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  static constexpr const char* kServiceType = "_vrk-notif._tcp.";
  static constexpr const char* kNotificationName = "Qvn_Jobs_Monitoring";
  static constexpr int kPosted = 0;
  static constexpr int kNotPosted = 20;

  // `server`: a URL (holds "://"), a DNS-SD instance name, or empty (find
  // one). `serviceNamespace`: the center's ns1 namespace.
  NotificationCenter(std::string server, std::ostream* log, std::string serviceNamespace = {});
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // True when the endpoint was (re)assigned.
  bool UpdateEndPoint();
  void searchNotificationCenterName();
  std::string getEndPoint();
  bool IsAlive();
  int PostNotification(const Entries& entries, const std::string& key, const std::string& sender);
  std::string GetEndPointHost() const;

  const std::string& Server() const { return m_server; }
  const std::string& EndPoint() const { return m_endpoint; }
  // The wait for connect, send and receive (5 s unless set), for the proxy
  // there is and every later one.
  static constexpr std::chrono::milliseconds kTimeout{5000};
  void SetTimeout(int seconds) { SetTimeout(std::chrono::milliseconds(std::chrono::seconds(seconds))); }
  void SetTimeout(std::chrono::milliseconds wait);

  // The host of a URL: from after "://" up to the next ':' or '/'; empty
  // without "://" or without either after it.
  static std::string HostOf(const std::string& url);

 private:
  void WriteFault(const char* operation);
  void ApplyTimeout();

  std::string m_server;
  std::string m_endpoint;
  std::ostream* m_log;
  std::unique_ptr<notif::NamespaceTable> m_namespaces;
  std::unique_ptr<notif::BasicHttpBinding_USCOREINotificationCenterProxy> m_proxy;
  std::chrono::milliseconds m_timeout = kTimeout;
};
