#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zid {
namespace test {

// A child process a test starts and owns: a program, or a function of ours run in a forked
// copy of this process. A watcher thread reads back what it prints (when asked to) and reaps
// it, exactly once, the moment it ends, so waits need no polling and take a deadline. A child
// still running when the object goes, or is started again, is stopped by its own pid: SIGTERM,
// then SIGKILL after a grace.
class ChildProcess {
 public:
  // Where standard output or error goes, besides a descriptor of ours (>= 0).
  static constexpr int kNull = -1;     // /dev/null
  static constexpr int kInherit = -2;  // ours
  static constexpr int kCapture = -3;  // read back through out(), err(), waitForOutput()

  struct Options {
    // "NAME=value" entries on top of our environment; "NAME=" (nothing after it) removes NAME.
    std::vector<std::string> env;
    std::string folder;  // working folder; ours when empty
    std::string input;   // all of standard input; /dev/null when empty
    int out = kCapture;
    int err = kInherit;
  };

  ChildProcess() = default;
  ~ChildProcess() { finish(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts |argv| (argv[0] looked up on PATH when it has no slash). Returns once the program
  // has been executed (glibc's posix_spawn waits for that), so descriptors of ours marked
  // close-on-exec are closed in it by then. False when it could not start.
  bool start(const std::vector<std::string>& argv) { return start(argv, Options()); }
  bool start(const std::vector<std::string>& argv, const Options& options) {
    finish();
    if (argv.empty()) return false;
    int in = -1, out[2] = {-1, -1}, err[2] = {-1, -1};
    bool ready = openInput(options.input, &in) && openStream(options.out, out) &&
                 openStream(options.err, err);
    if (ready) {
      const std::vector<std::string> env = mergedEnvironment(options.env);
      std::vector<char*> args, envp;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      addStream(&actions, in >= 0 ? in : kNull, 0);
      addStream(&actions, options.out == kCapture ? out[1] : options.out, 1);
      addStream(&actions, options.err == kCapture ? err[1] : options.err, 2);
      if (!options.folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
      }
      pid_t pid = -1;
      ready = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
      posix_spawn_file_actions_destroy(&actions);
      if (ready) pid_ = pid;
    }
    closeFd(&in);
    closeFd(&out[1]);
    closeFd(&err[1]);
    if (!ready) {
      closeFd(&out[0]);
      closeFd(&err[0]);
      return false;
    }
    watch(out[0], err[0]);
    return true;
  }

  // Runs |body| in a forked copy of this process, which ends with what it returns as its
  // exit status. Its standard streams are ours.
  bool startCall(const std::function<int()>& body) {
    finish();
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    if (pid < 0) return false;
    pid_ = pid;
    watch(-1, -1);
    return true;
  }

  pid_t pid() const { return pid_; }

  // True from start until the child has ended.
  bool running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pid_ > 0 && !ended_;
  }

  // Sends |signal| by pid while the child runs (never after it was reaped).
  void signal(int signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ > 0 && !reaped_) kill(pid_, signal);
  }

  // Waits up to |timeoutMs| for the child to end; its exit status then, -1 when it still runs
  // or ended by a signal.
  int waitForExit(int timeoutMs) {
    waitUntil([this] { return ended_; }, timeoutMs);
    return exitStatus();
  }
  int exitStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  // The signal that ended the child, 0 when none did (or it runs).
  int endSignal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  }

  // Waits up to |timeoutMs| until captured standard output (or error) holds |text|; false
  // when it did not come in time or that stream closed without it.
  bool waitForOutput(const std::string& text, int timeoutMs, bool fromError = false) {
    const Stream& s = fromError ? err_ : out_;
    auto found = [&] { return s.text.find(text) != std::string::npos; };
    waitUntil([&] { return found() || s.closed; }, timeoutMs);
    std::lock_guard<std::mutex> lock(mutex_);
    return found();
  }

  // The first line of captured standard output without its line end, waiting up to
  // |timeoutMs| for it; "" when none came whole.
  std::string waitForLine(int timeoutMs) {
    waitForOutput("\n", timeoutMs);
    const std::string text = out();
    const size_t end = text.find('\n');
    return end == std::string::npos ? "" : text.substr(0, end);
  }

  // What was captured so far. Once the child has ended, everything it printed is here.
  std::string out() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_.text;
  }
  std::string err() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return err_.text;
  }

  // Ends the child if it still runs: SIGTERM, up to |graceMs| for it to go, then SIGKILL.
  void stop(int graceMs = 3000) {
    if (!running()) return;
    signal(SIGTERM);
    if (waitUntil([this] { return ended_; }, graceMs)) return;
    signal(SIGKILL);
    // SIGKILL cannot be caught; the bound only keeps a hung kernel from hanging the test.
    waitUntil([this] { return ended_; }, 60000);
  }

 private:
  struct Stream {
    int fd = -1;
    std::string text;
    bool closed = false;
  };

  // Our environment with the |extra| entries in place of any of the same name.
  static std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    for (char** e = environ; *e; ++e) {
      bool replaced = false;
      for (const std::string& x : extra) {
        replaced |= std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
      }
      if (!replaced) merged.push_back(*e);
    }
    for (const std::string& x : extra) {
      if (!x.empty() && x.back() != '=') merged.push_back(x);
    }
    return merged;
  }

  // |text| in an anonymous file read from its start; nothing to open for no text.
  static bool openInput(const std::string& text, int* fd) {
    if (text.empty()) return true;
    *fd = static_cast<int>(syscall(SYS_memfd_create, "child-input", MFD_CLOEXEC));
    if (*fd < 0) return false;
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(*fd, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return lseek(*fd, 0, SEEK_SET) == 0;
  }

  // A pipe for a captured stream, its reading end not blocking.
  static bool openStream(int target, int fds[2]) {
    if (target != kCapture) return true;
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    return true;
  }

  static void addStream(posix_spawn_file_actions_t* actions, int target, int number) {
    if (target >= 0) {
      // dup2 clears close-on-exec on the copy the child keeps.
      posix_spawn_file_actions_adddup2(actions, target, number);
    } else if (target == kNull) {
      posix_spawn_file_actions_addopen(actions, number, "/dev/null",
                                       number == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }

  static void closeFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }

  template <typename Done>
  bool waitUntil(Done done, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  }

  void watch(int outFd, int errFd) {
    out_.fd = outFd;
    err_.fd = errFd;
    out_.closed = outFd < 0;
    err_.closed = errFd < 0;
    // A pidfd turns readable when the child ends; without one (old kernels) the watcher looks
    // every 10 ms.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pipe2(wake_, O_CLOEXEC) != 0) std::abort();  // the test machine itself is broken
    watcher_ = std::thread([this] { run(); });
  }

  void run() {
    bool going = false;
    while (!going && !(ended_ && out_.fd < 0 && err_.fd < 0)) {
      pollfd fds[4] = {{out_.fd, POLLIN, 0},
                       {err_.fd, POLLIN, 0},
                       {ended_ ? -1 : pidFd_, POLLIN, 0},
                       {wake_[0], POLLIN, 0}};
      const int timeout = ended_ || pidFd_ >= 0 ? -1 : 10;
      if (poll(fds, 4, timeout) < 0 && errno != EINTR) break;
      going = fds[3].revents != 0;
      drain(&out_);
      drain(&err_);
      if (!ended_) reapIfEnded();
    }
  }

  // Reads what |s| holds now; closes it at its end.
  void drain(Stream* s) {
    for (int reads = 0; s->fd >= 0 && reads < 1024; ++reads) {
      char buffer[65536];
      const ssize_t n = read(s->fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      std::lock_guard<std::mutex> lock(mutex_);
      if (n > 0) {
        s->text.append(buffer, static_cast<size_t>(n));
      } else {
        closeFd(&s->fd);
        s->closed = true;
      }
      changed_.notify_all();
    }
  }

  // The only waitpid. Under the lock, so that signal() never reaches a reaped pid. All the
  // child printed is in the pipes by then: it is read before the end is told.
  void reapIfEnded() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) != pid_) return;
      status_ = status;
      reaped_ = true;
    }
    drain(&out_);
    drain(&err_);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // Stops the child, ends the watcher and forgets the run.
  void finish() {
    if (pid_ <= 0) return;
    stop();
    (void)!write(wake_[1], "x", 1);
    if (watcher_.joinable()) watcher_.join();
    closeFd(&out_.fd);
    closeFd(&err_.fd);
    closeFd(&pidFd_);
    closeFd(&wake_[0]);
    closeFd(&wake_[1]);
    pid_ = -1;
    reaped_ = false;
    ended_ = false;
    status_ = 0;
    out_ = Stream();
    err_ = Stream();
  }

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread watcher_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool reaped_ = false;
  bool ended_ = false;
  int status_ = 0;
  Stream out_, err_;
};

}  // namespace test
}  // namespace zid
