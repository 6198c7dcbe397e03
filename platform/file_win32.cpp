// File streams on Windows, through the ANSI (CP_ACP) file functions that the
// narrow paths are made for. Same behaviour as on POSIX: regular files only
// as input, measured when opened; output to a temporary file beside the
// target, moved over it only once complete. Errors are reported as errno
// values, so that callers print them the same way on every system.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "file.h"
#include "file_names.h"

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
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

int LastErrno() { return ErrnoFromWin32(GetLastError()); }

// The length of the directory part of `path`, separator included. Both
// slashes separate, and "C:name" is "name" in the current directory of C:.
// In a double-byte code page the trail byte of a character can equal '\\',
// so the name is scanned character by character.
size_t DirectoryLength(const char* path) {
  size_t dirLength = 0;
  for (const char* at = path; *at != '\0';) {
    if (*at == '/' || *at == '\\' || (*at == ':' && at == path + 1)) {
      dirLength = static_cast<size_t>(at - path) + 1;
    }
    at += IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(*at)) && at[1] != '\0' ? 2 : 1;
  }
  return dirLength;
}

volatile LONG tempSerial = 0;

// The attributes a replacement takes over from the file it replaces. The
// rest describe the old file's storage (compression, sparseness, reparse
// points) or cannot be set when creating a file.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// For a symbolic link, the path of the file it leads to: the output is
// written through the link, as writing in place would, instead of replacing
// the link itself.
std::unique_ptr<char[]> FinalPath(HANDLE file) {
  DWORD n = GetFinalPathNameByHandleA(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return nullptr;
  std::unique_ptr<char[]> path(new (std::nothrow) char[n]);
  if (!path) return path;
  DWORD got = GetFinalPathNameByHandleA(file, path.get(), n, FILE_NAME_NORMALIZED);
  if (got == 0 || got >= n) return nullptr;
  return path;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

}  // namespace

OpenInputResult OpenInputFile(const char* path, InputFile* file, int* err) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, so that it can be
  // told apart from a file that is missing or locked.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
  return OpenInputResult::kOk;
}

bool ReadInputFile(InputFile* file, void* buffer, size_t count, size_t* got, int* err) {
  DWORD chunk = count < kMaxTransfer ? static_cast<DWORD>(count) : kMaxTransfer;
  DWORD n = 0;
  if (!ReadFile(AsHandle(file->handle), buffer, chunk, &n, nullptr)) {
    *err = LastErrno();
    return false;
  }
  *got = n;
  return true;
}

CopyRangeResult CopyFileRange(InputFile*, OutputFile*, uint64_t, int*) {
  // Windows copies whole files inside the system, not ranges of handles.
  return CopyRangeResult::kUnsupported;
}

void CloseInputFile(InputFile* file) {
  if (file->handle != -1) CloseHandle(AsHandle(file->handle));
  file->handle = -1;
}

bool CreateOutputFile(const char* path, const FileIdentity* input, OutputFile* file, int* err) {
  file->handle = -1;
  DWORD attributes = GetFileAttributesA(path);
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
  HANDLE probe = CreateFileA(path, GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool exists = probe != INVALID_HANDLE_VALUE;
  bool replacesInput = false;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
    *err = LastErrno();
    return false;
  }
  if (exists && GetFileType(probe) != FILE_TYPE_DISK) {
    file->handle = FromHandle(probe);
    file->target = CopyString(path);
    file->temp.reset();
    if (!file->target) {
      CloseHandle(probe);
      file->handle = -1;
      *err = ENOMEM;
      return false;
    }
    return true;
  }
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
    CloseHandle(probe);
  }
  if (!file->target) file->target = CopyString(path);
  if (!file->target) {
    *err = ENOMEM;
    return false;
  }

  const DWORD kept = exists ? (attributes & kKeptAttributes) : 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file->temp = TempNameBeside(file->target.get(), DirectoryLength(file->target.get()),
                                GetCurrentProcessId(),
                                static_cast<unsigned>(InterlockedIncrement(&tempSerial)));
    if (!file->temp) {
      *err = ENOMEM;
      return false;
    }
    HANDLE h = CreateFileA(file->temp.get(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           kept ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file->handle = FromHandle(h);
      file->replacesInput = replacesInput;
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

bool WriteOutputFile(OutputFile* file, const void* data, size_t count, int* err) {
  auto* at = static_cast<const unsigned char*>(data);
  while (count > 0) {
    DWORD chunk = count < kMaxTransfer ? static_cast<DWORD>(count) : kMaxTransfer;
    DWORD put = 0;
    if (!WriteFile(AsHandle(file->handle), at, chunk, &put, nullptr)) {
      *err = LastErrno();
      return false;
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

bool CommitOutputFile(OutputFile* file, int* err) {
  HANDLE h = AsHandle(file->handle);
  file->handle = -1;
  // As on POSIX: only a file that replaces the input is flushed to the
  // disk first, so that a crash cannot cost the only copy of the picture;
  // the move is written through, which covers the folder.
  if (file->temp && file->replacesInput && !FlushFileBuffers(h)) {
    *err = LastErrno();
    CloseHandle(h);
    DeleteFileA(file->temp.get());
    return false;
  }
  if (!CloseHandle(h)) {
    *err = LastErrno();
    if (file->temp) DeleteFileA(file->temp.get());
    return false;
  }
  if (file->temp &&
      !MoveFileExA(file->temp.get(), file->target.get(),
                   MOVEFILE_REPLACE_EXISTING |
                       (file->replacesInput ? MOVEFILE_WRITE_THROUGH : 0))) {
    *err = LastErrno();
    DeleteFileA(file->temp.get());
    return false;
  }
  return true;
}

void DiscardOutputFile(OutputFile* file) {
  if (file->handle != -1) CloseHandle(AsHandle(file->handle));
  file->handle = -1;
  if (file->temp) DeleteFileA(file->temp.get());
}

}  // namespace platform
}  // namespace zelvane
