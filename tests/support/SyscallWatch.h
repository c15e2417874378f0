#pragma once
// Counts the system calls of one thread (Linux x86-64 only). A seccomp filter
// on that thread passes every system call but those a thread needs to end to
// a supervising thread, which counts it and lets it go on unchanged: a lock
// that makes the watched thread wait or wake a sleeper (futex) is counted
// like any other call, and the program behaves as it would unwatched.
// Not under ThreadSanitizer, whose runtime makes system calls of its own.
//
//   testsupport::SyscallWatch watch;           // outlives the watched thread
//   std::thread t([&] { watch.WatchThisThread(); ... watch.Count() ... });

#if defined(__linux__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>
#define KES_CAN_WATCH_SYSCALLS 1

namespace testsupport {

class SyscallWatch {
public:
  SyscallWatch() : FSupervisor([this] { Supervise(); }) {}
  ~SyscallWatch() {
    FStop = true;
    FSupervisor.join();
    if (FListener >= 0) close(FListener);
  }
  SyscallWatch(const SyscallWatch&) = delete;
  SyscallWatch& operator=(const SyscallWatch&) = delete;

  // Watches the calling thread for the rest of its life. False when the
  // kernel offers no seccomp notifications.
  bool WatchThisThread() {
    static const int allowed[] = {__NR_exit, __NR_exit_group, __NR_munmap, __NR_madvise, __NR_rt_sigprocmask};
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    for (int nr : allowed) {
      f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
      f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    const long fd = syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
    if (fd < 0) return false;
    FListener = static_cast<int>(fd);  // from here on every call waits for the supervisor
    return true;
  }
  // System calls of the watched thread so far, and the number of the last.
  long Count() const { return FCount.load(); }
  long Last() const { return FLast.load(); }

private:
  void Supervise() {
    while (!FStop) {
      const int fd = FListener.load();
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      seccomp_notif request;
      std::memset(&request, 0, sizeof request);
      if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;
      ++FCount;
      FLast = request.data.nr;
      seccomp_notif_resp response;
      std::memset(&response, 0, sizeof response);
      response.id = request.id;
      response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
  }

  std::atomic<int> FListener{-1};
  std::atomic<bool> FStop{false};
  std::atomic<long> FCount{0};
  std::atomic<long> FLast{-1};
  std::thread FSupervisor;  // last: starts once the rest is ready
};

}  // namespace testsupport
#endif
