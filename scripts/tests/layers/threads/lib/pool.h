/*
 * Keeps jthreads, which are joined on destruction, beside a Boost thread group.
 */
#pragma once
#include <boost/thread/thread.hpp>
#include <thread>
#include <vector>
struct Pool {
  std::vector<std::jthread> workers;
  boost::thread_group group;
};
