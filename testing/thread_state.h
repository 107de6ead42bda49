// A thread of this process as Linux's /proc tells it, for the tests that must act while a
// thread waits (a signal into a read that blocks, a run's end while a signal stops it): a
// fixed delay would leave that to the machine's speed.
#pragma once

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#endif
#include <thread>

namespace quarvel::testing {

// The calling thread's id, as /proc names it; -1 where there is none.
inline long this_thread_id() {
#ifdef __linux__
  return syscall(SYS_gettid);
#else
  return -1;
#endif
}

// The state of thread `id` of this process: 'S' while it sleeps (waits in a read, for a lock,
// in a join), 'R' while it runs or may; 0 where /proc does not tell.
inline char thread_state(long id) {
#ifdef __linux__
  std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');  // the name may hold any byte
  return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : 0;
#else
  static_cast<void>(id);
  return 0;
#endif
}

// Waits until thread `id` sleeps; only where thread_state tells.
inline void wait_until_asleep(long id) {
  while (thread_state(id) != 'S') std::this_thread::yield();
}

}  // namespace quarvel::testing
