#include "common/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

bool ReplaceHostFile(const std::string& target, const std::string& bytes) {
  if (target.empty()) return false;
  // A name of its own for each write, so that two writers of one file never
  // share a temporary file.
  static std::atomic<unsigned> serial{0};
  const std::string temp =
      target + "." + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".tmp~";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool ReplaceFileContents(LPCWSTR devicePath, const std::string& bytes) {
  if (!devicePath || !*devicePath) return false;
  return ReplaceHostFile(qk::HostPath(devicePath), bytes);
}
