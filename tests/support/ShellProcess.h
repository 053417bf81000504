// Runs the built shell as a user would: through pipes (standard input in,
// standard output and error out, the exit status), or under a pseudo-
// terminal driven key by key. The shell's path comes from VELKOR_SHELL_PATH
// (a compile definition of the test program).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/PgTestServer.h"

namespace velkor::testsupport {

struct ShellResult {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

// Settings of the child: extra environment (NAME=VALUE) and the folder it
// runs in. COLUMNS is removed unless given, so tables are not cut.
struct ShellEnv {
  std::vector<std::string> env;
  std::string folder;
};

namespace detail {

inline std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// Never returns: sets up the environment and folder, then runs the shell.
[[noreturn]] inline void ExecShell(std::vector<std::string> args, const ShellEnv& settings) {
  unsetenv("COLUMNS");
  for (const std::string& pair : settings.env) putenv(const_cast<char*>(pair.c_str()));
  if (!settings.folder.empty() && chdir(settings.folder.c_str()) != 0) _exit(126);
  args.insert(args.begin(), VELKOR_SHELL_PATH);
  std::vector<char*> argv = Pointers(args);
  execv(argv[0], argv.data());
  _exit(127);
}

inline int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace detail

// Runs the shell with the arguments, feeds it input and waits for it.
inline ShellResult RunShell(const std::vector<std::string>& args, const std::string& input = {},
                            const ShellEnv& settings = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    detail::ExecShell(args, settings);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  ShellResult result;
  size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  std::vector<pollfd> fds = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    std::vector<pollfd> wait = fds;
    if (inFd >= 0) wait.push_back({inFd, POLLOUT, 0});
    poll(wait.data(), wait.size(), 1000);
    for (size_t k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(wait[k].revents & (POLLIN | POLLHUP))) continue;
      char chunk[65536];
      const ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
      if (n > 0) {
        (k == 0 ? result.out : result.err).append(chunk, static_cast<size_t>(n));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
      }
    }
    if (inFd >= 0 && wait.size() > 2 && (wait[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = detail::StatusOf(raw);
  return result;
}

// The -p arguments of a factory for the test server, in the schema.
inline std::vector<std::string> PgShellArgs(const std::string& schema = {}) {
  std::vector<std::string> args;
  const auto param = [&](const std::string& pair) {
    args.push_back("-p");
    args.push_back(pair);
  };
  param("Provider=PostgreSQL");
  param("Server=" + PgServer());
  param("DataBase=" + PgEnv("VELKOR_PG_DATABASE"));
  param("UserName=" + PgEnv("VELKOR_PG_USER"));
  param("Password=" + PgEnv("VELKOR_PG_PASSWORD"));
  if (!schema.empty()) param("Schema=" + schema);
  return args;
}

inline std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The shell under a pseudo-terminal of 100 columns: keys in, the screen's
// byte stream out.
class ShellTerminal {
 public:
  ShellTerminal(const std::vector<std::string>& args, const ShellEnv& settings) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      ShellEnv env = settings;
      env.env.push_back("TERM=xterm");
      detail::ExecShell(args, env);
    }
  }
  ~ShellTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
  }
  ShellTerminal(const ShellTerminal&) = delete;
  ShellTerminal& operator=(const ShellTerminal&) = delete;

  void Type(const std::string& keys) {
    for (size_t at = 0; at < keys.size();) {
      const ssize_t n = write(fd_, keys.data() + at, keys.size() - at);
      if (n <= 0) throw std::runtime_error("the terminal takes no input");
      at += static_cast<size_t>(n);
    }
  }

  // Reads until the screen shows `text` after what earlier waits consumed;
  // answers whether it came within the time. Output before and up to the
  // text is in Seen().
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t found = screen_.find(text, consumed_);
      if (found != std::string::npos) {
        seen_ = screen_.substr(consumed_, found + text.size() - consumed_);
        consumed_ = found + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
        seen_ = screen_.substr(consumed_);
        return false;
      }
    }
  }
  const std::string& Seen() const { return seen_; }

  // Waits for the shell to end; its exit status, or -1 after the time.
  int Exit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      ReadSome(50);
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        pid_ = -1;
        return detail::StatusOf(raw);
      }
    }
    return -1;
  }

 private:
  bool ReadSome(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char chunk[65536];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    screen_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string screen_;
  size_t consumed_ = 0;
  std::string seen_;
};

}  // namespace velkor::testsupport
