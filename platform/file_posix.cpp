#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>  // rename
#include <cstring>
#include <new>

#include "file.h"
#include "file_names.h"

namespace zelvane {
namespace platform {
namespace {

// Larger single transfers are split by the kernel anyway (Linux moves at
// most 0x7ffff000 bytes per call); asking for less keeps 32-bit size_t happy.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// The directory part of `path`, its slash included.
size_t DirectoryLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

std::atomic<unsigned> tempSerial{0};

// Syncs the folder that holds `path`, so that a rename in it survives a
// crash. A failure cannot undo the rename, which has happened: the file is
// in place either way, so it is not reported.
void SyncDirectoryOf(const char* path) {
  const size_t length = DirectoryLength(path);
  std::unique_ptr<char[]> directory(new (std::nothrow) char[length + 2]);
  if (!directory) return;
  if (length == 0) {
    std::memcpy(directory.get(), ".", 2);
  } else {
    std::memcpy(directory.get(), path, length);
    directory[length] = '\0';
  }
  int fd = open(directory.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

}  // namespace

OpenInputResult OpenInputFile(const char* path, InputFile* file, int* err) {
  // O_NONBLOCK so that opening a FIFO cannot hang; it is refused below.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *err = errno;
    return OpenInputResult::kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *err = errno;
    close(fd);
    return OpenInputResult::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = S_ISDIR(st.st_mode) ? EISDIR : 0;
    close(fd);
    return OpenInputResult::kNotRegular;
  }
  file->handle = fd;
  file->size = static_cast<uint64_t>(st.st_size);
  file->identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
  return OpenInputResult::kOk;
}

bool ReadInputFile(InputFile* file, void* buffer, size_t count, size_t* got, int* err) {
  const size_t chunk = count < kMaxTransfer ? count : kMaxTransfer;
  for (;;) {
    ssize_t n = read(static_cast<int>(file->handle), buffer, chunk);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      *err = errno;
      return false;
    }
  }
}

CopyRangeResult CopyFileRange(InputFile* in, OutputFile* out, uint64_t count, int* err) {
#if defined(__linux__)
  bool copiedAny = false;
  while (count > 0) {
    const size_t chunk = count < kMaxTransfer ? static_cast<size_t>(count) : kMaxTransfer;
    ssize_t n = copy_file_range(static_cast<int>(in->handle), nullptr,
                                static_cast<int>(out->handle), nullptr, chunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!copiedAny && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                         errno == EOPNOTSUPP || errno == EBADF || errno == EPERM)) {
        return CopyRangeResult::kUnsupported;
      }
      *err = errno;
      return errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? CopyRangeResult::kWriteFailed
                                                                  : CopyRangeResult::kReadFailed;
    }
    if (n == 0) {
      *err = 0;
      return CopyRangeResult::kEnded;
    }
    copiedAny = true;
    count -= static_cast<uint64_t>(n);
  }
  return CopyRangeResult::kDone;
#else
  (void)in;
  (void)out;
  (void)count;
  (void)err;
  return CopyRangeResult::kUnsupported;
#endif
}

void CloseInputFile(InputFile* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  file->handle = -1;
}

bool CreateOutputFile(const char* path, const FileIdentity* input, OutputFile* file, int* err) {
  // An empty name names no file, as open() would say; without this the
  // temporary file would be made (and the whole image written) in the
  // current folder before the rename failed.
  if (*path == '\0') {
    *err = ENOENT;
    return false;
  }
  struct stat st;
  bool exists = stat(path, &st) == 0;
  if (!exists && errno != ENOENT) {
    *err = errno;
    return false;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    *err = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or pipe: there is no file to replace, only a stream to feed.
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      *err = errno;
      return false;
    }
    file->handle = fd;
    file->target = CopyString(path);
    file->temp.reset();
    if (!file->target) {
      close(fd);
      *err = ENOMEM;
      return false;
    }
    return true;
  }

  if (exists) {
    // Replacing is only right where writing in place would be allowed: a
    // read-only file must stay as it is.
    int probe = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) {
      *err = errno;
      return false;
    }
    close(probe);
    // Write through a symbolic link to the file it names, as writing in
    // place would, instead of replacing the link.
    char* resolved = realpath(path, nullptr);
    file->target = CopyString(resolved ? resolved : path);
    free(resolved);
  } else {
    file->target = CopyString(path);
  }
  if (!file->target) {
    *err = ENOMEM;
    return false;
  }

  for (int attempt = 0; attempt < 100; ++attempt) {
    file->temp = TempNameBeside(file->target.get(), DirectoryLength(file->target.get()),
                                static_cast<unsigned long>(getpid()), tempSerial.fetch_add(1));
    if (!file->temp) {
      *err = ENOMEM;
      return false;
    }
    // 0666 lets the umask decide, as creating the file directly would.
    int fd = open(file->temp.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (exists) (void)fchmod(fd, st.st_mode & 07777);
      file->handle = fd;
      file->replacesInput = exists && input && input->known &&
                            input->device == static_cast<uint64_t>(st.st_dev) &&
                            input->file == static_cast<uint64_t>(st.st_ino);
      return true;
    }
    if (errno != EEXIST) {
      *err = errno;
      file->temp.reset();
      return false;
    }
  }
  *err = EEXIST;
  file->temp.reset();
  return false;
}

bool WriteOutputFile(OutputFile* file, const void* data, size_t count, int* err) {
  auto* at = static_cast<const unsigned char*>(data);
  while (count > 0) {
    size_t chunk = count < kMaxTransfer ? count : kMaxTransfer;
    ssize_t put = write(static_cast<int>(file->handle), at, chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (put == 0) {
      *err = ENOSPC;
      return false;
    }
    at += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

bool CommitOutputFile(OutputFile* file, int* err) {
  int fd = static_cast<int>(file->handle);
  file->handle = -1;
  // Replacing the input, the new file must be on the disk before the
  // rename: else a crash soon after it can leave neither (delayed
  // allocation), and a write error some file systems report only now would
  // be missed. A sync costs as much as the rest of the call on large files,
  // so other outputs, whose loss costs nothing that cannot be made again,
  // are not synced.
  if (file->temp && file->replacesInput && fsync(fd) != 0) {
    *err = errno;
    close(fd);
    unlink(file->temp.get());
    return false;
  }
  // close() is where some file systems (NFS, quota) report a failed write.
  if (close(fd) != 0) {
    *err = errno;
    if (file->temp) unlink(file->temp.get());
    return false;
  }
  if (file->temp && rename(file->temp.get(), file->target.get()) != 0) {
    *err = errno;
    unlink(file->temp.get());
    return false;
  }
  if (file->temp && file->replacesInput) SyncDirectoryOf(file->target.get());
  return true;
}

void DiscardOutputFile(OutputFile* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  file->handle = -1;
  if (file->temp) unlink(file->temp.get());
}

}  // namespace platform
}  // namespace zelvane
