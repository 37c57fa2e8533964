#pragma once

// A thread that runs one decode at a time for a navigator: the navigator
// posts the decode of a frame after the one its caller asked for and
// collects the result when that frame is asked for in turn.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "imaging/frame/YUVFrame.h"
#include "platform/win32/Thread.h"

class CDecodeWorker {
 public:
  explicit CDecodeWorker(std::string name) : m_name(std::move(name)) {}
  // Waits for a posted decode, then ends the thread.
  ~CDecodeWorker();
  CDecodeWorker(const CDecodeWorker&) = delete;
  CDecodeWorker& operator=(const CDecodeWorker&) = delete;

  // Starts the thread unless it runs; false when none could be made.
  bool Start();
  // Runs job on the thread. One job at a time: Wait before the next Post.
  void Post(std::function<int()> job);
  // Blocks until the posted job has run and returns its result; 0 when
  // nothing was posted.
  int Wait();
  bool Posted() const { return m_posted; }

 private:
  void Run();

  std::string m_name;
  qvn::platform::Thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::function<int()> m_job;  // set while posted and not yet taken
  bool m_posted = false;       // the owner's view: a result is still to collect
  bool m_done = false;
  bool m_quit = false;
  int m_result = 0;
};

// Hands the picture FROM decoded into TO: the two buffers change owners when
// both pictures own one of the same layout, else the picture is copied. 0 on
// success, CYUVFrame::CopyFrom's code otherwise.
int MoveDecodedPicture(CYUVFrame& to, CYUVFrame& from);
