/*
 * Holds a thread that must be joined or detached before the object is destroyed.
 */
#include <thread>
struct Peer {
  std::thread m_thread;
};
