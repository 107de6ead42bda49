// tools/failing_fs.py mounted for a test: a FUSE file system whose files fail to read past an
// offset of their own. Shared by the end-to-end tests of both programs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/e2e_support.h"

extern char** environ;

namespace quarvel::testing::e2e {

// tools/failing_fs.py serving files, each failing past its own offset, on a directory, for as
// long as this lives. `why_not` says why it is not mounted, when it is not.
class failing_mount {
 public:
  failing_mount(const std::filesystem::path& point,
                const std::vector<std::pair<std::filesystem::path, std::size_t>>& files)
      : point_(point) {
    if (!std::filesystem::exists("/dev/fuse")) {
      why_not = "no /dev/fuse";
      return;
    }
    std::filesystem::create_directories(point_);
    // Debian's fusepy is there for Debian's python3, which a python3 of one's own may hide.
    const std::string python =
        std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string script = std::string(QUARVEL_SOURCE_DIR) + "/tools/failing_fs.py";
    // Should this process die without unmounting it, the server ends on its own after two
    // minutes, and is unmounted as it ends.
    std::vector<std::string> arguments = {"timeout", "-k", "5", "120", python, script};
    arguments.push_back(point_.string());
    for (const auto& [file, offset] : files) {
      arguments.push_back(file.string());
      arguments.push_back(std::to_string(offset));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    log_ = point_.parent_path() / "failing_fs.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&server_, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      server_ = -1;
      why_not = std::string("cannot start the server: ") + std::strerror(spawned);
      return;
    }
    // Until the file shows or the server ends, with no limit of its own: on a busy machine Python
    // may take seconds to start, and a test skipped for that would pass unseen; a server that
    // never mounts ends by its guard (`timeout`, above).
    const std::filesystem::path first = point_ / files.front().first.filename();
    for (;;) {
      std::error_code error;
      if (std::filesystem::exists(first, error)) return;
      int status = 0;
      if (::waitpid(server_, &status, WNOHANG) == server_) {
        server_ = -1;
        why_not = "the FUSE server ended before mounting: " + read_file(log_);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  failing_mount(const failing_mount&) = delete;
  failing_mount& operator=(const failing_mount&) = delete;

  // Lazily, so that nothing still open on it can keep it mounted; then the server ends.
  ~failing_mount() {
    if (server_ == -1) return;
    const std::string point = shell_quoted(point_.string());
    const std::string unmount = "fusermount3 -u -z " + point + " 2>/dev/null || fusermount -u -z " +
                                point + " 2>/dev/null || umount -l " + point + " 2>/dev/null";
    static_cast<void>(std::system(unmount.c_str()));
    int status = 0;
    for (auto waited = std::chrono::milliseconds(0); waited < std::chrono::seconds(5);
         waited += std::chrono::milliseconds(50)) {
      if (::waitpid(server_, &status, WNOHANG) == server_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(server_, SIGKILL);
    ::waitpid(server_, &status, 0);
  }

  bool mounted() const { return why_not.empty(); }

  std::string why_not;

 private:
  std::filesystem::path point_;
  std::filesystem::path log_;
  pid_t server_ = -1;
};

inline bool fuse_required() {
  const char* required = std::getenv("QUARVEL_REQUIRE_FUSE");
  return required != nullptr && *required != '\0';
}

#define MOUNT_OR_SKIP(mount)                                                   \
  do {                                                                         \
    if (!(mount).mounted()) {                                                  \
      if (::quarvel::testing::e2e::fuse_required()) FAIL() << (mount).why_not; \
      GTEST_SKIP() << "FUSE is not available: " << (mount).why_not;            \
    }                                                                          \
  } while (false)

}  // namespace quarvel::testing::e2e
