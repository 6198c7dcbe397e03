// File streams on Windows. The narrow paths, converted exactly to the ANSI
// code page (CP_ACP), are widened here again, exactly as they came, for
// the wide file functions, which alone take paths longer than MAX_PATH.
// Same behaviour as on POSIX: regular files only as input, measured when
// opened; output to a temporary file beside the target, moved over it only
// once complete. Errors are reported as errno values, so that callers print
// them the same way on every system.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/file.h"
#include "platform/file_names.h"

namespace zelvane {
namespace platform {
namespace {

// ReadFile and WriteFile move at most a DWORD at a time.
constexpr DWORD kMaxTransfer = DWORD{1} << 30;

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t FromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

int ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_OPERATION_ABORTED:  // CancelSynchronousIo: a stop was asked for
      return EINTR;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    default: return EIO;
  }
}

int LastErrno() { return ErrnoFromWin32(GetLastError()); }

// The length of the directory part of `path`, separator included. Both
// slashes separate, and "C:name" is "name" in the current directory of C:.
size_t DirectoryLength(const wchar_t* path) {
  size_t dirLength = 0;
  for (const wchar_t* at = path; *at != L'\0'; ++at) {
    if (*at == L'/' || *at == L'\\' || (*at == L':' && at == path + 1)) {
      dirLength = static_cast<size_t>(at - path) + 1;
    }
  }
  return dirLength;
}

// Room a temporary name beside a file takes beyond the file's folder.
constexpr size_t kTempNameRoom = 40;

// The wide form of `path`, a narrow name in the ANSI code page; null, with
// *err set, on failure. Where the path, or a temporary name beside it,
// would pass MAX_PATH, the most the wide functions take of a plain path,
// it is made absolute in the \\?\ form, which they take up to 32767
// characters long; other paths are passed on as they are.
std::unique_ptr<wchar_t[]> LongPath(std::unique_ptr<wchar_t[]> wide, int* err);

std::unique_ptr<wchar_t[]> WidePath(const char* path, int* err) {
  int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  std::unique_ptr<wchar_t[]> wide;
  if (units > 0) wide.reset(new (std::nothrow) wchar_t[units]);
  if (units > 0 && !wide) {
    *err = ENOMEM;
    return nullptr;
  }
  if (units <= 0 ||
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide.get(), units) <= 0) {
    *err = ENOENT;
    return nullptr;
  }
  return LongPath(std::move(wide), err);
}

// A wide path as the caller gave it, in the form WidePath gives.
std::unique_ptr<wchar_t[]> NativePath(const wchar_t* path, int* err) {
  std::unique_ptr<wchar_t[]> wide = CopyString(path);
  if (!wide) {
    *err = ENOMEM;
    return nullptr;
  }
  return LongPath(std::move(wide), err);
}

std::unique_ptr<wchar_t[]> LongPath(std::unique_ptr<wchar_t[]> wide, int* err) {
  if (std::wcsncmp(wide.get(), L"\\\\?\\", 4) == 0 ||
      std::wcsncmp(wide.get(), L"\\\\.\\", 4) == 0) {
    return wide;
  }
  // A relative path counts with the current folder it is found from.
  DWORD full = GetFullPathNameW(wide.get(), 0, nullptr, nullptr);
  if (full == 0) {
    *err = LastErrno();
    return nullptr;
  }
  if (full + kTempNameRoom < MAX_PATH) return wide;
  // C:\x becomes \\?\C:\x, and \\server\share\x becomes \\?\UNC\server\share\x:
  // the full path is put where the prefix ends in its first separator.
  constexpr wchar_t kDrive[] = L"\\\\?\\";
  constexpr wchar_t kShare[] = L"\\\\?\\UNC";
  std::unique_ptr<wchar_t[]> prefixed(new (std::nothrow) wchar_t[full + 8]);
  if (!prefixed) {
    *err = ENOMEM;
    return nullptr;
  }
  constexpr size_t kAt = 7;
  DWORD got = GetFullPathNameW(wide.get(), full, prefixed.get() + kAt, nullptr);
  if (got == 0 || got >= full) {
    *err = got == 0 ? LastErrno() : ENAMETOOLONG;
    return nullptr;
  }
  const wchar_t* absolute = prefixed.get() + kAt;
  size_t start;
  if (absolute[0] != L'\0' && absolute[1] == L':') {
    start = kAt - 4;
    std::wmemcpy(prefixed.get() + start, kDrive, 4);
  } else if (absolute[0] == L'\\' && absolute[1] == L'\\' && absolute[2] != L'.' &&
             absolute[2] != L'?') {
    start = kAt - 6;
    std::wmemcpy(prefixed.get() + start, kShare, 7);
  } else {
    return wide;  // a device, or a form that takes no prefix
  }
  std::wmemmove(prefixed.get(), prefixed.get() + start, got + kAt - start + 1);
  return prefixed;
}

volatile LONG tempSerial = 0;

// The attributes a replacement takes over from the file it replaces. The
// rest describe the old file's storage (compression, sparseness, reparse
// points) or cannot be set when creating a file.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// For a symbolic link, the path of the file it leads to: the output is
// written through the link, as writing in place would, instead of replacing
// the link itself. The path comes in the \\?\ form, whatever its length.
std::unique_ptr<wchar_t[]> FinalPath(HANDLE file) {
  DWORD n = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return nullptr;
  std::unique_ptr<wchar_t[]> path(new (std::nothrow) wchar_t[n]);
  if (!path) return path;
  DWORD got = GetFinalPathNameByHandleW(file, path.get(), n, FILE_NAME_NORMALIZED);
  if (got == 0 || got >= n) return nullptr;
  return path;
}

// A symbolic link to a file not there yet leads, as on POSIX, to where that
// file is to be created, and stays a link: followed here, link by link,
// since the system follows a link only to a file that exists. Each link's
// relative target is read in the link's own folder.
constexpr int kMaxLinks = 40;               // as many as POSIX follows before ELOOP
constexpr DWORD kReparseBytes = 16 * 1024;  // MAXIMUM_REPARSE_DATA_BUFFER_SIZE
constexpr ULONG kSymlinkRelative = 1;       // SYMLINK_FLAG_RELATIVE

// The target the symbolic link `link` holds, as a path to open; null, with
// *err set, where `link` is no symbolic link (another reparse point) or
// cannot be read.
std::unique_ptr<wchar_t[]> ReadLink(const wchar_t* link, int* err) {
  HANDLE h = CreateFileW(
      link, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastErrno();
    return nullptr;
  }
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[kReparseBytes]);
  DWORD got = 0;
  const bool read = data && DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.get(),
                                            kReparseBytes, &got, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!data) {
    *err = ENOMEM;
    return nullptr;
  }
  if (!read) {
    *err = ErrnoFromWin32(error);
    return nullptr;
  }
  // REPARSE_DATA_BUFFER's symbolic link form: tag, sizes, then the
  // substitute name's offset and length in bytes within the path buffer
  // at byte 20, and the flags at 16.
  ULONG tag = 0, flags = 0;
  USHORT at = 0, bytes = 0;
  if (got < 20) {
    *err = ENOENT;
    return nullptr;
  }
  std::memcpy(&tag, data.get(), sizeof tag);
  std::memcpy(&at, data.get() + 8, sizeof at);
  std::memcpy(&bytes, data.get() + 10, sizeof bytes);
  std::memcpy(&flags, data.get() + 16, sizeof flags);
  if (tag != IO_REPARSE_TAG_SYMLINK || bytes == 0 || bytes % 2 != 0 || 20u + at + bytes > got) {
    *err = ENOENT;  // a junction or another kind: no file name to create
    return nullptr;
  }
  const size_t units = bytes / 2;
  std::unique_ptr<wchar_t[]> name(new (std::nothrow) wchar_t[units + 1]);
  if (!name) {
    *err = ENOMEM;
    return nullptr;
  }
  std::memcpy(name.get(), data.get() + 20 + at, bytes);
  name[units] = L'\0';
  if ((flags & kSymlinkRelative) == 0) {
    // An absolute target is an NT path, \??\C:\x: the same as \\?\C:\x.
    if (units >= 4 && std::wcsncmp(name.get(), L"\\??\\", 4) == 0) name[1] = L'\\';
    return name;
  }
  // A relative one is read in the link's folder. A folder of the long
  // form (\\?\C:\x) would take its ".." literally: the joined path goes
  // without the prefix, for LongPath to make it absolute and prefixed again.
  const wchar_t* folder = link;
  size_t folderLength = DirectoryLength(link);
  const wchar_t* lead = L"";
  if (std::wcsncmp(link, L"\\\\?\\UNC\\", 8) == 0) {
    folder += 7;  // \\?\UNC\server\share becomes \\server\share
    folderLength -= 7;
    lead = L"\\";
  } else if (std::wcsncmp(link, L"\\\\?\\", 4) == 0) {
    folder += 4;
    folderLength -= 4;
  }
  const size_t leadLength = std::wcslen(lead);
  std::unique_ptr<wchar_t[]> joined(new (std::nothrow)
                                        wchar_t[leadLength + folderLength + units + 1]);
  if (!joined) {
    *err = ENOMEM;
    return nullptr;
  }
  std::wmemcpy(joined.get(), lead, leadLength);
  std::wmemcpy(joined.get() + leadLength, folder, folderLength);
  std::wmemcpy(joined.get() + leadLength + folderLength, name.get(), units + 1);
  return LongPath(std::move(joined), err);
}

// Where the dangling link `link` leads: the path of the file to create;
// null, with *err set, where a link on the way cannot be read, the chain
// is too long, or the file's folder is missing.
std::unique_ptr<wchar_t[]> DanglingLinkTarget(const wchar_t* link, int* err) {
  std::unique_ptr<wchar_t[]> current = ReadLink(link, err);
  for (int links = 1; current; ++links) {
    const DWORD attributes = GetFileAttributesW(current.get());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return current;
      *err = LastErrno();
      return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return current;  // made since
    if (links == kMaxLinks) {
      *err = ELOOP;
      return nullptr;
    }
    current = ReadLink(current.get(), err);
  }
  return nullptr;
}

// The access list (DACL) of `file`, as a security descriptor to create its
// replacement with, so that the new file is never more open than the old
// one, not even before it is complete. False, with *err set, only when
// memory runs out: a descriptor that cannot be read (a handle without
// READ_CONTROL, a file system without them) leaves *security null, and the
// new file takes what its folder gives.
bool SecurityOf(HANDLE file, std::unique_ptr<char[]>* security, int* err) {
  DWORD needed = 0;
  if (GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) {
    return true;
  }
  security->reset(new (std::nothrow) char[needed]);
  if (!*security) {
    *err = ENOMEM;
    return false;
  }
  if (!GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, security->get(), needed, &needed)) {
    security->reset();
  }
  return true;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

// A handle of the call's own on a standard stream, closed with the file
// like any other; null, with *err set, on failure.
HANDLE DuplicateStandardHandle(DWORD which, int* err) {
  HANDLE self = GetCurrentProcess();
  HANDLE h = nullptr;
  if (!DuplicateHandle(self, GetStdHandle(which), self, &h, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    *err = LastErrno();
    return nullptr;
  }
  return h;
}

// Sets a file's position; an offset no file can have fails with `tooFar`.
bool SeekTo(intptr_t handle, uint64_t offset, int tooFar, int* err) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) {
    *err = tooFar;
    return false;
  }
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(AsHandle(handle), to, nullptr, FILE_BEGIN)) {
    *err = LastErrno();
    return false;
  }
  return true;
}

}  // namespace

static OpenInputResult OpenInputPath(std::unique_ptr<wchar_t[]> wide, InputFile* file, int* err) {
  if (!wide) return OpenInputResult::kFailed;
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, so that it can be
  // told apart from a file that is missing or locked.
  HANDLE h = CreateFileW(wide.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastErrno();
    return OpenInputResult::kFailed;
  }
  // Consoles, pipes and devices have no size to measure.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    *err = 0;
    CloseHandle(h);
    return OpenInputResult::kNotRegular;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    *err = LastErrno();
    CloseHandle(h);
    return OpenInputResult::kFailed;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    *err = EISDIR;
    CloseHandle(h);
    return OpenInputResult::kNotRegular;
  }
  file->handle = FromHandle(h);
  file->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  file->identity = IdentityOf(info);
  file->readsAt = true;
  return OpenInputResult::kOk;
}

OpenInputResult OpenInputFile(const char* path, InputFile* file, int* err) {
  return OpenInputPath(WidePath(path, err), file, err);
}

OpenInputResult OpenInputFileNative(const PathChar* path, InputFile* file, int* err) {
  return OpenInputPath(NativePath(path, err), file, err);
}

bool OpenStandardInput(InputFile* file, int* err) {
  HANDLE h = DuplicateStandardHandle(STD_INPUT_HANDLE, err);
  if (!h) return false;
  file->handle = FromHandle(h);
  file->size = kUnknownSize;
  file->stream = GetFileType(h) != FILE_TYPE_DISK;
  LARGE_INTEGER size, at, zero{};
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) &&
      SetFilePointerEx(h, zero, &at, FILE_CURRENT) && at.QuadPart <= size.QuadPart &&
      GetFileInformationByHandle(h, &info)) {
    file->size = static_cast<uint64_t>(size.QuadPart - at.QuadPart);
    file->identity = IdentityOf(info);
  }
  return true;
}

bool ReadInputFile(InputFile* file, void* buffer, size_t count, size_t* got, int* err,
                   StopFlag stop) {
  DWORD chunk = count < kMaxTransfer ? static_cast<DWORD>(count) : kMaxTransfer;
  for (;;) {
    DWORD n = 0;
    if (ReadFile(AsHandle(file->handle), buffer, chunk, &n, nullptr)) {
      *got = n;
      return true;
    }
    // A pipe whose writer has gone is the end of the stream.
    if (GetLastError() == ERROR_BROKEN_PIPE) {
      *got = 0;
      return true;
    }
    *err = LastErrno();
    if (*err != EINTR || (stop && stop.IsSet())) return false;
  }
}

bool ReadInputFileAt(InputFile* file, uint64_t offset, void* buffer, size_t count, size_t* got,
                     int* err) {
  const DWORD chunk = count < kMaxTransfer ? static_cast<DWORD>(count) : kMaxTransfer;
  // On a handle opened for synchronous reads an offset in OVERLAPPED makes
  // the read positional; the system orders reads made at once on it.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  if (ReadFile(AsHandle(file->handle), buffer, chunk, &n, &at)) {
    *got = n;
    return true;
  }
  if (GetLastError() == ERROR_HANDLE_EOF) {
    *got = 0;
    return true;
  }
  *err = LastErrno();
  return false;
}

bool SeekInputFile(InputFile* file, uint64_t offset, int* err) {
  return SeekTo(file->handle, offset, EINVAL, err);
}

bool IdentifyFile(const char* path, FileIdentity* identity) {
  int err = 0;
  std::unique_ptr<wchar_t[]> wide = WidePath(path, &err);
  if (!wide) return false;
  HANDLE h = CreateFileW(wide.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (known) *identity = IdentityOf(info);
  return known;
}

CopyRangeResult CopyFileRange(InputFile*, OutputFile*, uint64_t, int*) {
  // Windows copies whole files inside the system, not ranges of handles.
  return CopyRangeResult::kUnsupported;
}

void CloseInputFile(InputFile* file) {
  if (file->handle != -1) CloseHandle(AsHandle(file->handle));
  file->handle = -1;
}

static bool CreateOutputPath(std::unique_ptr<wchar_t[]> wide, const FileIdentity* input,
                             OutputFile* file, int* err) {
  file->handle = -1;
  if (!wide) return false;
  DWORD attributes = GetFileAttributesW(wide.get());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *err = EISDIR;
    return false;
  }
  // Windows refuses to write a read-only file to anyone; said here too, as
  // a file system that keeps the attribute as a mode bit may let an
  // administrator through the probe below.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    *err = EACCES;
    return false;
  }
  // Replacing is only right where writing in place would be allowed: a
  // read-only or locked file stays as it is. The probe also finds devices
  // (NUL, CON, COM1), which have no file to replace, only a stream to feed.
  // It asks to read the file's security too, and does without where that
  // alone is refused.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE probe = CreateFileW(wide.get(), GENERIC_WRITE | READ_CONTROL, share, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    probe = CreateFileW(wide.get(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  const bool exists = probe != INVALID_HANDLE_VALUE;
  bool replacesInput = false;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
    *err = LastErrno();
    return false;
  }
  if (!exists && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    file->target = DanglingLinkTarget(wide.get(), err);
    if (!file->target) return false;
  }
  if (exists && GetFileType(probe) != FILE_TYPE_DISK) {
    file->handle = FromHandle(probe);
    file->temp.reset();
    return true;
  }
  std::unique_ptr<char[]> security;
  if (exists) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      file->target = FinalPath(probe);
    }
    BY_HANDLE_FILE_INFORMATION info;
    attributes = 0;
    if (GetFileInformationByHandle(probe, &info)) {
      attributes = info.dwFileAttributes;
      const FileIdentity old = IdentityOf(info);
      replacesInput = input && input->known && input->device == old.device &&
                      input->file == old.file;
    }
    const bool known = SecurityOf(probe, &security, err);
    CloseHandle(probe);
    if (!known) return false;
  }
  if (!file->target) file->target = std::move(wide);

  const DWORD kept = exists ? (attributes & kKeptAttributes) : 0;
  SECURITY_ATTRIBUTES asOld = {sizeof asOld, security.get(), FALSE};
  for (int attempt = 0; attempt < 100; ++attempt) {
    file->temp = TempNameBeside(file->target.get(), DirectoryLength(file->target.get()),
                                GetCurrentProcessId(),
                                static_cast<unsigned>(InterlockedIncrement(&tempSerial)));
    if (!file->temp) {
      *err = ENOMEM;
      return false;
    }
    HANDLE h = CreateFileW(file->temp.get(), GENERIC_WRITE, 0, security ? &asOld : nullptr,
                           CREATE_NEW, kept ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file->handle = FromHandle(h);
      file->replacesInput = replacesInput;
      file->writesAt = true;
      return true;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      *err = ErrnoFromWin32(error);
      file->temp.reset();
      return false;
    }
  }
  *err = EEXIST;
  file->temp.reset();
  return false;
}

bool CreateOutputFile(const char* path, const FileIdentity* input, OutputFile* file, int* err) {
  return CreateOutputPath(WidePath(path, err), input, file, err);
}

bool CreateOutputFileNative(const PathChar* path, const FileIdentity* input, OutputFile* file,
                            int* err) {
  return CreateOutputPath(NativePath(path, err), input, file, err);
}

bool OpenStandardOutput(OutputFile* file, int* err) {
  HANDLE h = DuplicateStandardHandle(STD_OUTPUT_HANDLE, err);
  if (!h) return false;
  file->handle = FromHandle(h);
  file->temp.reset();
  return true;
}

bool WriteOutputFile(OutputFile* file, const void* data, size_t count, int* err, StopFlag stop) {
  auto* at = static_cast<const unsigned char*>(data);
  while (count > 0) {
    DWORD chunk = count < kMaxTransfer ? static_cast<DWORD>(count) : kMaxTransfer;
    DWORD put = 0;
    if (!WriteFile(AsHandle(file->handle), at, chunk, &put, nullptr)) {
      *err = LastErrno();
      if (*err != EINTR || (stop && stop.IsSet())) return false;
      at += put;  // a cancelled write may still have moved some bytes
      count -= put;
      continue;
    }
    if (put == 0) {
      *err = ENOSPC;
      return false;
    }
    at += put;
    count -= put;
  }
  return true;
}

void ReserveOutputFile(OutputFile*, uint64_t) {
  // NTFS would zero the room before the writes fill it: nothing gained.
}

bool WriteOutputFileAt(OutputFile* file, uint64_t offset, const void* data, size_t count,
                       int* err) {
  auto* at = static_cast<const unsigned char*>(data);
  while (count > 0) {
    const DWORD chunk = count < kMaxTransfer ? static_cast<DWORD>(count) : kMaxTransfer;
    // As for reads: an offset in OVERLAPPED makes the write positional.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    if (!WriteFile(AsHandle(file->handle), at, chunk, &put, &where)) {
      *err = LastErrno();
      return false;
    }
    if (put == 0) {
      *err = ENOSPC;
      return false;
    }
    at += put;
    offset += put;
    count -= put;
  }
  return true;
}

bool SeekOutputFile(OutputFile* file, uint64_t offset, int* err) {
  return SeekTo(file->handle, offset, EFBIG, err);
}

bool CommitOutputFile(OutputFile* file, int* err) {
  HANDLE h = AsHandle(file->handle);
  file->handle = -1;
  // As on POSIX: only a file that replaces the input is flushed to the
  // disk first, so that a crash cannot cost the only copy of the picture;
  // the move is written through, which covers the folder.
  if (file->temp && file->replacesInput && !FlushFileBuffers(h)) {
    *err = LastErrno();
    CloseHandle(h);
    DeleteFileW(file->temp.get());
    return false;
  }
  if (!CloseHandle(h)) {
    *err = LastErrno();
    if (file->temp) DeleteFileW(file->temp.get());
    return false;
  }
  if (file->temp && !MoveFileExW(file->temp.get(), file->target.get(),
                                 MOVEFILE_REPLACE_EXISTING |
                                     (file->replacesInput ? MOVEFILE_WRITE_THROUGH : 0))) {
    *err = LastErrno();
    DeleteFileW(file->temp.get());
    return false;
  }
  return true;
}

void DiscardOutputFile(OutputFile* file) {
  if (file->handle != -1) CloseHandle(AsHandle(file->handle));
  file->handle = -1;
  if (file->temp) DeleteFileW(file->temp.get());
}

}  // namespace platform
}  // namespace zelvane
