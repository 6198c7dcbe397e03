#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>  // renameat
#include <cstring>
#include <limits>
#include <new>

#include "platform/file.h"
#include "platform/file_names.h"

namespace zelvane {
namespace platform {
namespace {

// Larger single transfers are split by the kernel anyway (Linux moves at
// most 0x7ffff000 bytes per call); asking for less keeps 32-bit size_t happy.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int kMaxLinks = 40;

// A folder is only a place to name files in: creating one there needs no
// read permission, so none is asked for where the system allows that.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The directory part of `path`, its slash included.
size_t DirectoryLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

std::atomic<unsigned> tempSerial{0};

class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() { reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The folder named by the first `length` bytes of `path`, found from `at`.
int OpenFolder(int at, const char* path, size_t length, int* err) {
  std::unique_ptr<char[]> name(new (std::nothrow) char[length + 2]);
  if (!name) {
    *err = ENOMEM;
    return -1;
  }
  if (length == 0) {
    std::memcpy(name.get(), ".", 2);
  } else {
    std::memcpy(name.get(), path, length);
    name[length] = '\0';
  }
  int fd = openat(at, name.get(), kFolderFlags);
  if (fd < 0) *err = errno;
  return fd;
}

// What the link `name` in `folder` holds; null, with *err set, on failure.
std::unique_ptr<char[]> ReadLink(int folder, const char* name, off_t size, int* err) {
  // lstat gives 0 as the size of some links (those of /proc).
  size_t capacity = size > 0 ? static_cast<size_t>(size) + 1 : 256;
  for (;;) {
    std::unique_ptr<char[]> text(new (std::nothrow) char[capacity]);
    if (!text) {
      *err = ENOMEM;
      return nullptr;
    }
    ssize_t n = readlinkat(folder, name, text.get(), capacity);
    if (n < 0) {
      *err = errno;
      return nullptr;
    }
    if (n == 0) {  // an empty link names nothing, as the kernel says
      *err = ENOENT;
      return nullptr;
    }
    if (static_cast<size_t>(n) < capacity) {
      text[static_cast<size_t>(n)] = '\0';
      return text;
    }
    if (capacity >= (size_t{1} << 20)) {
      *err = ENAMETOOLONG;
      return nullptr;
    }
    capacity *= 2;  // the link changed since it was measured
  }
}

// The kernel's protected_symlinks rule, kept here whatever the system is
// set to: in a sticky folder that everyone may write to (/tmp), a link
// another user planted could send the output onto any file the caller may
// write, so only the caller's own links and the folder owner's are followed.
bool MayFollow(const struct stat& folder, const struct stat& link) {
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// Where an output path leads: its folder, open, and the name there of the
// file to replace or create. Links in the last part of the path are
// followed here rather than by the kernel, so that a link to a file that
// is not there yet leads to where that file is to be, and a link that
// cannot be followed is a failure, never a file to replace.
struct Destination {
  Descriptor folder;
  std::unique_ptr<char[]> name;
  struct stat st = {};  // of the file, when it exists
  bool exists = false;
};

bool FindDestination(const char* path, Destination* place, int* err) {
  std::unique_ptr<char[]> current = CopyString(path);
  if (!current) {
    *err = ENOMEM;
    return false;
  }
  int at = AT_FDCWD;  // where `current` starts from, if it is relative
  for (int links = 0;; ++links) {
    const size_t directory = DirectoryLength(current.get());
    const char* name = current.get() + directory;
    // "a/" names a folder: there is no file name to create in it.
    if (*name == '\0') {
      *err = EISDIR;
      return false;
    }
    place->folder.reset(OpenFolder(at, current.get(), directory, err));
    if (place->folder.get() < 0) return false;
    at = place->folder.get();
    struct stat st;
    if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        *err = errno;
        return false;
      }
      place->exists = false;
    } else if (S_ISLNK(st.st_mode)) {
      struct stat folder;
      if (links == kMaxLinks) {
        *err = ELOOP;
        return false;
      }
      if (fstat(at, &folder) != 0) {
        *err = errno;
        return false;
      }
      if (!MayFollow(folder, st)) {
        *err = EACCES;
        return false;
      }
      std::unique_ptr<char[]> next = ReadLink(at, name, st.st_size, err);
      if (!next) return false;
      current = std::move(next);
      continue;
    } else {
      place->st = st;
      place->exists = true;
    }
    place->name = CopyString(name);
    if (!place->name) {
      *err = ENOMEM;
      return false;
    }
    return true;
  }
}

// The extended attributes a replaced file hands on: the user's own
// (user.*) and the access ACL. security.* belong to the policy: a file
// capability must not pass to a file nobody vetted, and labels are the
// policy's to give; trusted.* are the administrator's.
constexpr char kAccessAcl[] = "system.posix_acl_access";
bool IsKept(const char* name) {
  return std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, kAccessAcl) == 0;
}

// Copies the kept attributes of `from` to `to`. The ACL must arrive: it
// can narrow what the mode grants (a named user, the owning group below
// the mask), so a file without it would be more open than the old one.
// The user's own attributes are copied where the file system takes them.
bool CopyAttributes(int from, int to, int* err) {
  ssize_t size = flistxattr(from, nullptr, 0);
  if (size < 0) {
    if (errno == ENOTSUP || errno == ENOSYS) return true;  // no attributes here at all
    *err = errno;
    return false;
  }
  if (size == 0) return true;
  std::unique_ptr<char[]> names(new (std::nothrow) char[static_cast<size_t>(size)]);
  if (!names) {
    *err = ENOMEM;
    return false;
  }
  size = flistxattr(from, names.get(), static_cast<size_t>(size));
  if (size < 0) {
    *err = errno;  // ERANGE: attributes were added meanwhile
    return false;
  }
  const char* end = names.get() + size;
  for (const char* name = names.get(); name < end;) {
    const void* nul = std::memchr(name, '\0', static_cast<size_t>(end - name));
    if (!nul) break;
    const char* next = static_cast<const char*>(nul) + 1;
    if (IsKept(name)) {
      const bool required = std::strcmp(name, kAccessAcl) == 0;
      ssize_t length = fgetxattr(from, name, nullptr, 0);
      std::unique_ptr<char[]> value;
      if (length >= 0) {
        value.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
        if (!value) {
          errno = ENOMEM;
          length = -1;
        } else {
          length = fgetxattr(from, name, value.get(), static_cast<size_t>(length));
        }
      }
      bool copied = length >= 0 &&
                    fsetxattr(to, name, value.get(), static_cast<size_t>(length), 0) == 0;
      // ENODATA: the attribute went meanwhile, and so there is none to keep.
      if (!copied && required && errno != ENODATA) {
        *err = errno;
        return false;
      }
    }
    name = next;
  }
  return true;
}

// Gives `fd` what the file it replaces has. The owner and group go first:
// the kernel clears the set-id bits on a change of owner. Where they cannot
// be kept (only root may give a file away, and only to a group it is in
// may an owner move a file) the new file stays the caller's, which is no
// failure; but a set-user-id bit then goes with the owner it was given for,
// and a set-group-id bit with the group, as sed -i and rsync do.
bool TakeOver(int old, int fd, int* err) {
  struct stat was, now;
  if (fstat(old, &was) != 0 || fstat(fd, &now) != 0) {
    *err = errno;
    return false;
  }
  if (was.st_uid != now.st_uid || was.st_gid != now.st_gid) {
    if (fchown(fd, was.st_uid, was.st_gid) != 0 && was.st_gid != now.st_gid) {
      (void)fchown(fd, static_cast<uid_t>(-1), was.st_gid);
    }
    if (fstat(fd, &now) != 0) {
      *err = errno;
      return false;
    }
  }
  if (!CopyAttributes(old, fd, err)) return false;
  mode_t mode = was.st_mode & 07777;
  if (now.st_uid != was.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (now.st_gid != was.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  if (fchmod(fd, mode) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

// Syncs `folder`, so that a rename in it survives a crash. A failure cannot
// undo the rename, which has happened: the file is in place either way, so
// it is not reported.
void SyncFolder(int folder) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// Closes what an output holds besides its own handle, and forgets its names.
void Release(OutputFile* file) {
  if (file->replaced >= 0) close(static_cast<int>(file->replaced));
  if (file->folder >= 0) close(static_cast<int>(file->folder));
  file->replaced = -1;
  file->folder = -1;
  file->temp.reset();
  file->target.reset();
}

// Whether `fd` is read or written as a stream (a pipe, a terminal, a
// socket); *st is its status where that could be had.
bool IsStream(int fd, struct stat* st) {
  return fstat(fd, st) != 0 || !(S_ISREG(st->st_mode) || S_ISBLK(st->st_mode));
}

// Waits until `fd` is ready for `events` or *stop is set (EINTR). A signal
// that sets it just before a read or write would block could not cut that
// short, so the wait looks again every tenth of a second.
bool AwaitStream(int fd, short events, StopFlag stop, int* err) {
  for (;;) {
    if (stop.IsSet()) {
      *err = EINTR;
      return false;
    }
    struct pollfd wait = {fd, events, 0};
    const int ready = poll(&wait, 1, 100);
    if (ready > 0) return true;  // readable, writable, or an error the call itself reports
    if (ready < 0 && errno != EINTR) return true;
  }
}

// An output written straight to `fd` (just opened; -1 if that failed),
// which has no file to replace.
bool WriteDirectly(int fd, OutputFile* file, int* err) {
  if (fd < 0) {
    *err = errno;
    return false;
  }
  file->handle = fd;
  file->temp.reset();
  struct stat st;
  file->stream = IsStream(fd, &st);
  return true;
}

// Sets a file's position; an offset no file can have fails with `tooFar`.
bool SeekTo(intptr_t handle, uint64_t offset, int tooFar, int* err) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    *err = tooFar;
    return false;
  }
  if (lseek(static_cast<int>(handle), static_cast<off_t>(offset), SEEK_SET) < 0) {
    *err = errno;
    return false;
  }
  return true;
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
  file->readsAt = true;
  return OpenInputResult::kOk;
}

bool OpenStandardInput(InputFile* file, int* err) {
  int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  file->handle = fd;
  file->size = kUnknownSize;
  struct stat st;
  file->stream = IsStream(fd, &st);
  if (!file->stream && S_ISREG(st.st_mode)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at <= st.st_size) {
      file->size = static_cast<uint64_t>(st.st_size - at);
      file->identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
    }
  }
  return true;
}

bool ReadInputFile(InputFile* file, void* buffer, size_t count, size_t* got, int* err,
                   StopFlag stop) {
  const size_t chunk = count < kMaxTransfer ? count : kMaxTransfer;
  for (;;) {
    if (stop && file->stream && !AwaitStream(static_cast<int>(file->handle), POLLIN, stop, err)) {
      return false;
    }
    ssize_t n = read(static_cast<int>(file->handle), buffer, chunk);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    if (errno != EINTR || (stop && stop.IsSet())) {
      *err = errno;
      return false;
    }
  }
}

bool ReadInputFileAt(InputFile* file, uint64_t offset, void* buffer, size_t count, size_t* got,
                     int* err) {
  const size_t chunk = count < kMaxTransfer ? count : kMaxTransfer;
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    *got = 0;  // past any file's end
    return true;
  }
  for (;;) {
    ssize_t n = pread(static_cast<int>(file->handle), buffer, chunk, static_cast<off_t>(offset));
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

bool SeekInputFile(InputFile* file, uint64_t offset, int* err) {
  return SeekTo(file->handle, offset, EINVAL, err);
}

bool IdentifyFile(const char* path, FileIdentity* identity) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
  return true;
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
  const bool exists = stat(path, &st) == 0;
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
    return WriteDirectly(open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY), file, err);
  }

  Destination place;
  if (!FindDestination(path, &place, err)) return false;
  // The file the kernel found is gone from where the links lead (a link of
  // /proc to a deleted file): there is nothing there to write through to.
  if (exists && !place.exists) {
    *err = ENOENT;
    return false;
  }
  if (place.exists && !S_ISREG(place.st.st_mode)) {
    *err = S_ISDIR(place.st.st_mode) ? EISDIR : EEXIST;  // it changed meanwhile
    return false;
  }
  const int folder = place.folder.get();
  Descriptor replaced;
  if (place.exists) {
    // Replacing is only right where writing in place would be allowed: a
    // read-only file must stay as it is. The descriptor is kept, to hand
    // the file's owner, mode and attributes to the new one.
    replaced.reset(openat(folder, place.name.get(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (replaced.get() < 0) {
      *err = errno;
      return false;
    }
  }

  // A new file lets the umask decide, as creating it directly would. A
  // replacement starts no more open than the old file's owner bits allow
  // and gets the old mode at the commit, so that nobody who may not read
  // the old file can open the new one in between.
  const mode_t mode = place.exists ? (place.st.st_mode & 0600) : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::unique_ptr<char[]> temp =
        TempNameBeside("", 0, static_cast<unsigned long>(getpid()), tempSerial.fetch_add(1));
    if (!temp) {
      *err = ENOMEM;
      return false;
    }
    int fd = openat(folder, temp.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      file->handle = fd;
      file->folder = place.folder.release();
      file->replaced = replaced.release();
      file->target = std::move(place.name);
      file->temp = std::move(temp);
      file->writesAt = true;
      file->replacesInput = place.exists && input && input->known &&
                            input->device == static_cast<uint64_t>(place.st.st_dev) &&
                            input->file == static_cast<uint64_t>(place.st.st_ino);
      return true;
    }
    if (errno != EEXIST) {
      *err = errno;
      return false;
    }
  }
  *err = EEXIST;
  return false;
}

bool OpenStandardOutput(OutputFile* file, int* err) {
  return WriteDirectly(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0), file, err);
}

bool WriteOutputFile(OutputFile* file, const void* data, size_t count, int* err, StopFlag stop) {
  auto* at = static_cast<const unsigned char*>(data);
  while (count > 0) {
    size_t chunk = count < kMaxTransfer ? count : kMaxTransfer;
    if (stop && file->stream && !AwaitStream(static_cast<int>(file->handle), POLLOUT, stop, err)) {
      return false;
    }
    ssize_t put = write(static_cast<int>(file->handle), at, chunk);
    if (put < 0) {
      if (errno == EINTR && !(stop && stop.IsSet())) continue;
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

void ReserveOutputFile(OutputFile* file, uint64_t bytes) {
#if defined(__linux__)
  // Elsewhere (tmpfs, say) room set aside is zeroed memory or written
  // zeros, which the writes then pay for twice.
  constexpr long kExt4 = 0xEF53, kXfs = 0x58465342;
  struct statfs where;
  const int fd = static_cast<int>(file->handle);
  if (!file->writesAt || bytes == 0 ||
      bytes > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
      fstatfs(fd, &where) != 0 || (where.f_type != kExt4 && where.f_type != kXfs)) {
    return;
  }
  (void)fallocate(fd, 0, 0, static_cast<off_t>(bytes));
#else
  (void)file;
  (void)bytes;
#endif
}

bool WriteOutputFileAt(OutputFile* file, uint64_t offset, const void* data, size_t count,
                       int* err) {
  auto* at = static_cast<const unsigned char*>(data);
  while (count > 0) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
      *err = EFBIG;
      return false;
    }
    const size_t chunk = count < kMaxTransfer ? count : kMaxTransfer;
    ssize_t put = pwrite(static_cast<int>(file->handle), at, chunk, static_cast<off_t>(offset));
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
    offset += static_cast<uint64_t>(put);
    count -= static_cast<size_t>(put);
  }
  return true;
}

bool SeekOutputFile(OutputFile* file, uint64_t offset, int* err) {
  return SeekTo(file->handle, offset, EFBIG, err);
}

namespace {

// Puts the temporary file in the target's place. A file that replaces
// another (not the input) is swapped with it, and the old one, now under
// the temporary name, removed: on ext4 a rename over a file first
// allocates the new one's blocks, a guard for replacements that were never
// synced which costs as much as the rest of the call on large files, and
// this replacement is not meant to survive a crash (see file.h). The swap
// is as atomic as the rename; where it cannot be made, the rename is.
bool MoveIntoPlace(OutputFile* file, int folder) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (file->replaced >= 0 && !file->replacesInput &&
      renameat2(folder, file->temp.get(), folder, file->target.get(), RENAME_EXCHANGE) == 0) {
    (void)unlinkat(folder, file->temp.get(), 0);
    return true;
  }
#endif
  return renameat(folder, file->temp.get(), folder, file->target.get()) == 0;
}

}  // namespace

bool CommitOutputFile(OutputFile* file, int* err) {
  int fd = static_cast<int>(file->handle);
  file->handle = -1;
  if (!file->temp) {
    // close() is where some file systems (NFS, quota) report a failed write.
    if (close(fd) != 0) {
      *err = errno;
      return false;
    }
    return true;
  }
  const int folder = static_cast<int>(file->folder);
  // Replacing the input, the new file must be on the disk before the
  // rename: else a crash soon after it can leave neither (delayed
  // allocation), and a write error some file systems report only now would
  // be missed. A sync costs as much as the rest of the call on large files,
  // so other outputs, whose loss costs nothing that cannot be made again,
  // are not synced.
  bool done = file->replaced < 0 || TakeOver(static_cast<int>(file->replaced), fd, err);
  if (done && file->replacesInput && fsync(fd) != 0) {
    *err = errno;
    done = false;
  }
  if (close(fd) != 0 && done) {
    *err = errno;
    done = false;
  }
  if (done && !MoveIntoPlace(file, folder)) {
    *err = errno;
    done = false;
  }
  if (!done) {
    unlinkat(folder, file->temp.get(), 0);
  } else if (file->replacesInput) {
    SyncFolder(folder);
  }
  Release(file);
  return done;
}

void DiscardOutputFile(OutputFile* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  file->handle = -1;
  if (file->temp) unlinkat(static_cast<int>(file->folder), file->temp.get(), 0);
  Release(file);
}

}  // namespace platform
}  // namespace zelvane
