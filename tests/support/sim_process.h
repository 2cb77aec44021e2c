#pragma once

// Runs korvanzelt-sim as a child process and talks to it over its standard
// input and output, one JSON line each way; its standard error is the test's
// unless the test asks to read it.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvan::testing {

enum class ErrorOutput { kInherited, kRead };

class SimProcess {
public:
  // `exe` is the simulator unless a caller runs another line-steered program.
  // A test that reads the standard error must keep reading it: a full pipe
  // stops the program at its next log line.
  explicit SimProcess(const std::vector<std::string>& args, const char* exe = KORVANZELT_SIM_EXE,
                      ErrorOutput errors = ErrorOutput::kInherited) {
    int to_child[2];
    int from_child[2];
    int errors_from_child[2] = {-1, -1};
    if (pipe(to_child) != 0 || pipe(from_child) != 0 ||
        (errors == ErrorOutput::kRead && pipe(errors_from_child) != 0)) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) {
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      close(to_child[1]);
      close(from_child[0]);
      if (errors_from_child[1] >= 0) {
        dup2(errors_from_child[1], STDERR_FILENO);
        close(errors_from_child[0]);
      }
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(exe));
      for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      argv.push_back(nullptr);
      execv(exe, argv.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    if (errors_from_child[1] >= 0) {
      close(errors_from_child[1]);
      errors_ = errors_from_child[0];
    }
  }

  ~SimProcess() {
    if (pid_ > 0) {
      CloseInput();
      if (Wait(std::chrono::seconds(10)) < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    for (const int fd : {out_, errors_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }

  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The next line the simulator prints, or "" when none came in time. The
  // bound is only met on failure: a simulator built with a sanitizer, started
  // beside the suite's other tests on two busy cores, may need tens of seconds
  // to say it is ready.
  std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return ReadLineFrom(out_, buffer_, limit);
  }

  // The next line of its standard error, when the test reads it.
  std::string ReadErrorLine(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return ReadLineFrom(errors_, error_buffer_, limit);
  }

  // Sends one command line and returns the answer line.
  std::string Command(const std::string& line) {
    const std::string with_newline = line + "\n";
    if (write(in_, with_newline.data(), with_newline.size()) !=
        static_cast<ssize_t>(with_newline.size())) {
      return "";
    }
    return ReadLine();
  }

  void CloseInput() {
    if (in_ >= 0) {
      close(in_);
      in_ = -1;
    }
  }

  pid_t pid() const { return pid_; }

  // The exit status (128 + the signal that ended it), or -1 if the process did
  // not end in time.
  int Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

private:
  static std::string ReadLineFrom(int fd, std::string& buffer, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (fd < 0 || left.count() <= 0) {
        return "";
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char chunk[4096];
      const ssize_t n = read(fd, chunk, sizeof(chunk));
      if (n <= 0) {
        return "";
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int errors_ = -1;
  std::string buffer_;
  std::string error_buffer_;
};

} // namespace korvan::testing
