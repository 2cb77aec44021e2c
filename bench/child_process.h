/*
 * Spawns a program over two pipes and wraps the parent's ends in buffered stdio streams. The
 * constructor merges the environment and connects the pipes to the child's descriptors 0 and 1;
 * the destructor closes both streams before it waits for the exit. ReadLine blocks, so a caller
 * sends its request with WriteLine first.
 */
#pragma once

// A program run beside a benchmark, steered by lines on its standard input and
// answering with lines on its standard output. Ending its input ends it.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

class ChildProcess {
public:
  // `extra_env` entries ("NAME=value") replace the inherited ones of that name.
  explicit ChildProcess(std::vector<std::string> argv,
                        const std::vector<std::string>& extra_env = {}) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child drops the parent's ends: holding the write end of its own input would keep it from
    // seeing end of file there.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text = extra_env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      bool replaced = false;
      for (const std::string& extra : extra_env) {
        // The prefix keeps its '=', so "PATH=/x" replaces "PATH=..." but leaves "PATHS=..." alone.
        replaced = replaced || entry.starts_with(extra.substr(0, extra.find('=') + 1));
      }
      if (!replaced) {
        env_text.push_back(entry);
      }
    }
    // These pointers refer into env_text, which must not change until posix_spawn returns.
    std::vector<char*> env;
    for (auto& e : env_text) {
      env.push_back(e.data());
    }
    env.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) {
      args.push_back(a.data());
    }
    args.push_back(nullptr);
    // posix_spawn returns an error number, zero on success, and takes argv[0] as a path without
    // searching PATH.
    const int spawned =
        posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(in[1]);
      ::close(out[0]);
      throw std::runtime_error("cannot start " + argv[0]);
    }
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }

  ~ChildProcess() {
    std::fclose(to_); // end of input ends it
    std::fclose(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void WriteLine(const std::string& line) {
    // A stream on a pipe is fully buffered, so without the flush the line would wait here unsent.
    std::fprintf(to_, "%s\n", line.c_str());
    std::fflush(to_);
  }

  // Throws when the child ended.
  std::string ReadLine() {
    // One call returns at most 4095 characters, the newline included; a longer line continues in
    // the next call.
    char line[4096];
    if (std::fgets(line, sizeof line, from_) == nullptr) {
      throw std::runtime_error("child process ended");
    }
    return line;
  }

private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

} // namespace bench
