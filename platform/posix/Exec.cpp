/*
 * Runs external programs on POSIX: Run waits for the exit status, Start detaches the program, and
 * Capture collects its standard output. OnPath checks for an executable of that name in a PATH
 * directory.
 */
#include "platform/posix/Exec.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::posix {

bool OnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p(path);
  size_t start = 0;
  // The loop also runs when start equals the size, so an empty entry, such as the one after a
  // trailing colon, is tested as "/name".
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (access((p.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

static pid_t Spawn(const std::vector<std::string>& args, int outFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (outFd >= 0) dup2(outFd, 1);
    execvp(argv[0], argv.data());
    // If execvp fails, the child exits with 127 instead of going on in a copy of the parent's
    // code.
    _exit(127);
  }
  return pid;
}

static int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A child ended by a signal gives -1, as does a failed waitpid.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Run(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args, -1);
  return pid < 0 ? -1 : Wait(pid);
}

bool Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Fork twice: the middle process exits at once, so waiting for it is
  // immediate and the program itself belongs to init.
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      execvp(argv[0], argv.data());
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  return Wait(pid) == 0;
}

bool Capture(const std::vector<std::string>& args, std::string& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = Spawn(args, fds[1]);
  // The parent closes its copy of the write end so that read sees end of file once the child
  // exits.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  out.clear();
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = Wait(pid);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return status == 0 && !out.empty();
}

}  // namespace platform::posix
