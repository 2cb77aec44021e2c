#include "zelt/services/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <format>
#include <random>
#include <spdlog/spdlog.h>

#include "base/crc32.h"

namespace korvan::zelt::files {
namespace {

// Closes the descriptor when it leaves scope.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and tells whether the close succeeded.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

// Moves all `size` bytes through `io` (::read or ::write), resuming after a
// signal. A call that moves nothing fails too: for a read, the file shrank
// under us.
template <typename Byte, typename Io>
bool TransferAll(Io io, int fd, Byte* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = io(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
  return TransferAll(::read, fd, data, size);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  return TransferAll(::write, fd, data, size);
}

// A short hidden name in the target's folder, whatever the target's own
// length: a target name at the file system's limit still gets its temporary
// file. O_EXCL settles the rare clash.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return path.parent_path() /
         std::format(".kz-{:x}-{:x}-{:08x}.part", ::getpid(), counter++, random() & 0xffffffffULL);
}

} // namespace

LoadedFile LoadFileBytes(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  LoadedFile file;
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    spdlog::debug("Failed to open file [{}]", path.string());
    return file;
  }
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    spdlog::debug("File [{}] is not a regular file", path.string());
    return file;
  }
  file.size = static_cast<std::uintmax_t>(info.st_size);
  if (file.size > max_bytes) {
    file.status = LoadStatus::kTooLarge;
    return file;
  }
  file.bytes.resize(static_cast<std::size_t>(file.size));
  if (!ReadAll(fd.get(), file.bytes.data(), file.bytes.size())) {
    spdlog::debug("Failed to read file [{}] into raw bytes", path.string());
    file.bytes.clear();
    return file;
  }
  file.crc32 = base::Crc32(file.bytes);
  file.status = LoadStatus::kLoaded;
  return file;
}

bool SaveFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path temporary;
  int raw = -1;
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    temporary = TemporaryBeside(path);
    raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) {
      break;
    }
  }
  if (raw < 0) {
    spdlog::debug("Failed to save raw bytes to file [{}]", path.string());
    return false;
  }
  Descriptor fd(raw);
  const bool written = WriteAll(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
  const bool closed = fd.Close();
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    spdlog::debug("Failed to save raw bytes to file [{}]", path.string());
    return false;
  }
  return true;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

} // namespace korvan::zelt::files
