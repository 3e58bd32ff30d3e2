// Atomic file replacement through a temporary file and a rename.
// 64-bit file offsets and inode numbers in the i386 build as well, so that
// stat and friends do not fail on large file systems.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "project/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops because write may take only part of the buffer; an interrupted call is retried, and any
// other error stops with errno left for the caller.
bool WriteAll(int fd, const std::string& content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Must be called right after the failing call, before anything else can change errno.
std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool ReplaceFileThrough(const std::string& path, const TFileFiller& fill, std::string* why) {
  std::string scratch;
  // Callers may pass null for why; the reason then goes to a local string that is thrown away.
  std::string& reason = why ? *why : scratch;
  if (path.empty()) {
    reason = "no file name given";
    return false;
  }
  // Follow a symbolic link so that the link itself survives the rename.
  std::string target = path;
  struct stat lst;
  // If realpath fails, target stays the link path, and the rename then replaces the link itself
  // with a regular file.
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real) {
      target = real;
      std::free(real);
    }
  }
  const size_t slash = target.rfind('/');
  // The folder and base come from the resolved target: "notes.txt" gives "." and "notes.txt", "/x"
  // gives "/" and "x", and "dir/" has an empty base and is refused.
  const std::string folder = slash == std::string::npos
                                 ? std::string(".")
                                 : (slash == 0 ? std::string("/") : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) {
    reason = "no file name in " + path;
    return false;
  }

  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  // The temporary file sits in the target's own folder, so the rename stays on one file system.
  // O_EXCL never reuses an existing file, and only a name clash (EEXIST) tries the next counter
  // value, at most 100 times.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/." + base + ".tmp" + std::to_string(static_cast<long long>(::getpid())) + "-" +
           std::to_string(counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      reason = ErrnoText("cannot create a file in", folder);
      return false;
    }
  }
  if (fd < 0) {
    reason = "cannot create a temporary file in " + folder;
    return false;
  }
  // Keep the permissions of the file being replaced.
  struct stat st;
  // Only a regular file's permission bits are copied; for a new target the file keeps 0666 less
  // the umask.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);

  bool ok = false;
  // The temporary file is closed and removed however fill fails, and an exception still reaches
  // the caller.
  try {
    ok = fill(fd, temp, &reason);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // The data is flushed before the rename, so the name never points at content that is not yet on
  // disk.
  if (ok && ::fsync(fd) != 0) {
    reason = ErrnoText("cannot flush", temp);
    ok = false;
  }
  // A close error replaces the reason only when everything succeeded so far, so the first failure
  // is the one reported.
  if (::close(fd) != 0 && ok) {
    reason = ErrnoText("cannot close", temp);
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    reason = ErrnoText("cannot replace", target);
    ok = false;
  }
  // On any failure the target is left as it was and the temporary file is removed.
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Flushing the folder makes the rename itself durable; a failure here is ignored because the
  // replacement has already happened.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::string& content, std::string* why) {
  return ReplaceFileThrough(
      path,
      [&content](int fd, const std::string& temp, std::string* reason) {
        if (WriteAll(fd, content)) return true;
        *reason = ErrnoText("cannot write", temp);
        return false;
      },
      why);
}

EFileRead ReadWholeFile(const std::string& path, std::string& bytes, std::string& why, uint64_t limit) {
  bytes.clear();
  // Without O_NONBLOCK the open of a pipe would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = std::strerror(errno);
    return EFileRead::NotOpened;
  }
  EFileRead result = EFileRead::Read;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    result = EFileRead::Failed;
  } else if (S_ISDIR(st.st_mode)) {
    why = "it is a folder";
    result = EFileRead::Folder;
  } else if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    result = EFileRead::NotRegular;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    why = "it is larger than " + std::to_string(limit) + " bytes";
    result = EFileRead::TooLarge;
  }
  char chunk[65536];
  // Any result other than Read, set by the checks above, skips the loop.
  while (result == EFileRead::Read) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      result = EFileRead::Failed;
    } else if (n == 0) {
      break;
    } else if (bytes.size() + static_cast<size_t>(n) > limit) {
      // The file grew while it was read.
      why = "it is larger than " + std::to_string(limit) + " bytes";
      result = EFileRead::TooLarge;
    } else {
      bytes.append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // A caller never sees part of a file: bytes is empty unless the whole file was read.
  if (result != EFileRead::Read) bytes.clear();
  return result;
}
