#pragma once

// A connected socket pair for the transport fuzzers: the far end sends the
// input's bytes, ends its half, then reads whatever comes back until the
// near end is closed (by the transport that owns it).
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace amtfuzz {

class SocketPeer {
 public:
  SocketPeer(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    m_near = fds[0];
    m_far = fds[1];
    FarEnd::Get().Start(m_far, data, size);
  }
  // The near end must be closed by now, or the far end reads on.
  ~SocketPeer() {
    if (m_far < 0) return;
    FarEnd::Get().Wait();
    close(m_far);
  }
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  bool ok() const { return m_near >= 0; }
  // The end handed to the transport, which closes it.
  int NearFd() const { return m_near; }

 private:
  // One thread for the whole run plays the far end of each input in turn:
  // starting a thread per input cost more than the exchange itself.
  class FarEnd {
   public:
    static FarEnd& Get() {
      static FarEnd far;
      return far;
    }
    void Start(int fd, const uint8_t* data, size_t size) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_fd = fd;
      m_data = data;
      m_size = size;
      m_busy = true;
      m_changed.notify_all();
    }
    void Wait() {
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait(lock, [this] { return !m_busy; });
    }
    ~FarEnd() {
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        m_changed.notify_all();
      }
      m_thread.join();
    }

   private:
    FarEnd() : m_thread([this] { Loop(); }) {}
    void Loop() {
      std::unique_lock<std::mutex> lock(m_lock);
      for (;;) {
        m_changed.wait(lock, [this] { return m_busy || m_stop; });
        if (m_stop) return;
        const int fd = m_fd;
        const uint8_t* data = m_data;
        const size_t size = m_size;
        lock.unlock();
        size_t sent = 0;
        while (sent < size) {
          const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        shutdown(fd, SHUT_WR);
        char sink[4096];
        while (recv(fd, sink, sizeof sink, 0) > 0) {
        }
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
      }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_fd = -1;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;  // last: starts once the members above exist
  };

  int m_near = -1, m_far = -1;
};

}  // namespace amtfuzz
