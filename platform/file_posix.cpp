#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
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

// A large buffer about to be filled by one read is fresh memory: every page
// of it faults in during the copy. Backing it with huge pages where the
// system offers them cuts those faults (and the later unmapping) by a
// factor of 512. Only the part that lies on whole huge pages can have them.
void PrepareLargeBuffer(void* buffer, size_t count) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (count < 2 * kHugePage) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (start + count) & ~(kHugePage - 1);
  if (last <= first) return;
  // A hint: where it is refused, the pages are simply small.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)count;
#endif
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
  return OpenInputResult::kOk;
}

bool ReadInputFile(InputFile* file, void* buffer, size_t count, int* err) {
  PrepareLargeBuffer(buffer, count);
  auto* at = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    size_t chunk = count < kMaxTransfer ? count : kMaxTransfer;
    ssize_t got = read(static_cast<int>(file->handle), at, chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (got == 0) {  // the file ended early (or shrank since it was measured)
      *err = 0;
      return false;
    }
    at += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

void CloseInputFile(InputFile* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  file->handle = -1;
}

bool CreateOutputFile(const char* path, OutputFile* file, int* err) {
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
      file->replaces = exists;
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
  // The new file must be on the disk before it replaces the old one: else a
  // crash soon after the rename can leave neither (delayed allocation), and
  // a write error some file systems report only now would be missed. A sync
  // costs as much as the rest of the call on large files, so a new file,
  // which puts nothing at stake, is not synced.
  if (file->temp && file->replaces && fsync(fd) != 0) {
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
  return true;
}

void DiscardOutputFile(OutputFile* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  file->handle = -1;
  if (file->temp) unlink(file->temp.get());
}

}  // namespace platform
}  // namespace zelvane
