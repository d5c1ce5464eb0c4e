// The attribute calls over Linux extended attributes.  The OS/2 attribute
// named N is the user attribute "user." N, its bytes the OS/2 value as it
// stands (type word, then body); attributes of other namespaces are not the
// file's OS/2 attributes.  Symbolic links are followed, as open() does.
// The calls are made through the host's table of posix_calls.h, so that the
// tests' in-memory files keep attributes of their own.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ea/ea_platform.h"
#include "io/host.h"
#include "io/posix_calls.h"
#include "io/posix_path.h"

static const char kUserPrefix[] = "user.";

enum {
  kPrefixLength = sizeof kUserPrefix - 1,
  kHostNameMax = 255,  // XATTR_NAME_MAX, prefix included
};

// The OS/2 code of the same meaning, where there is one.
static uint32_t Os2Error(int error) {
  switch (error) {
  case ENOENT:
    return ERROR_FILE_NOT_FOUND;
  case ENOTDIR:
  case ELOOP:
    return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
    return ERROR_ACCESS_DENIED;
  case EROFS:
    return ERROR_WRITE_PROTECT;
  case ENOMEM:
    return ERROR_NOT_ENOUGH_MEMORY;
  case ENOSPC:
  case EDQUOT:
    return ERROR_DISK_FULL;
  case ENAMETOOLONG:
    return ERROR_FILENAME_EXCED_RANGE;
  case E2BIG:
  case ERANGE:
    return ERROR_EA_LIST_INCONSISTENT;
  case ENOTSUP:
    return ERROR_EAS_NOT_SUPPORTED;
  }
  return ERROR_GEN_FAILURE;
}

// Records error as the reason of the failing call, where io's host keeps
// it, and returns code.
static uint32_t Failed(uint32_t code, int error) {
  RecordHostError(error);
  return code;
}

// The same for a host call that failed with error.
static uint32_t HostFailed(int error) {
  return Failed(Os2Error(error), error);
}

static int LastHostError() {
  return HostLastError();
}

// Adds to *total the list size of each "user." attribute among names, a
// listxattr() result of length bytes.  One that vanishes meanwhile counts
// nothing.
static uint32_t SumUserAttributes(const char *path, const char *names, size_t length,
                                  uint32_t *total) {
  uint64_t sum = *total;
  const char *end = names + length;
  for (const char *name = names, *next; name < end; name = next) {
    size_t name_length = strnlen(name, end - name);
    next = name + name_length + 1;
    if (next > end || strncmp(name, kUserPrefix, kPrefixLength) != 0)
      continue;
    ssize_t value = ActivePosixCalls->Getxattr(path, name, nullptr, 0);
    if (value < 0 && errno == ENODATA)
      continue;
    if (value < 0)
      return HostFailed(errno);
    sum += EaAlignEntry(kEaFeaFixed + name_length - kPrefixLength + 1 + value);
  }
  *total = sum > UINT32_MAX ? UINT32_MAX : sum;
  return 0;
}

// The host's name of the OS/2 attribute of length bytes at name; false when
// the host cannot hold so long a name (more than 250 bytes).
static bool HostName(const unsigned char *name, size_t length, char *out) {
  if (kPrefixLength + length > kHostNameMax)
    return false;
  memcpy(out, kUserPrefix, kPrefixLength);
  memcpy(out + kPrefixLength, name, length);
  out[kPrefixLength + length] = '\0';
  return true;
}

// The total is the list header plus the size of an FEA2 entry, aligned, for
// each user attribute: the header alone exactly when there are none.  A file
// system without extended attributes holds none.
static uint32_t FindFirst(const char *path, uint32_t *, uint32_t, FILEFINDBUF4 *buf, uint32_t,
                          uint32_t *count, uint32_t) {
  HostPath host;
  if (!ToHostPath(path, &host))
    return Failed(ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG);
  uint32_t total = kEaListHeader;
  char *names = nullptr;
  ssize_t length;
  // The list may grow between sizing and reading it.
  do {
    free(names);
    names = nullptr;
    length = ActivePosixCalls->Listxattr(host.name, nullptr, 0);
    if (length <= 0)
      break;
    names = static_cast<char *>(malloc(length));
    if (names == nullptr)
      return Failed(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);
    length = ActivePosixCalls->Listxattr(host.name, names, length);
  } while (length < 0 && errno == ERANGE);
  uint32_t rc = 0;
  if (length < 0 && errno != ENOTSUP)
    rc = HostFailed(errno);
  else if (length > 0)
    rc = SumUserAttributes(host.name, names, length, &total);
  free(names);
  if (rc != 0)
    return rc;
  memset(buf, 0, sizeof *buf);
  buf->cbList = total;
  *count = 1;
  return 0;
}

// Answers with the first FEA2 of the answer list: the requested name and its
// value, or cbValue 0 when there is no such attribute.
static uint32_t QueryPathInfo(const char *path, uint32_t, EAOP2 *info, uint32_t) {
  HostPath host;
  if (!ToHostPath(path, &host))
    return Failed(ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG);
  const GEA2 *request = &info->fpGEA2List->list[0];
  const unsigned char *name = reinterpret_cast<const unsigned char *>(request) + kEaGeaFixed;
  size_t name_length = request->cbName;
  uint32_t room = info->fpFEA2List->cbList;
  size_t value_at = kEaFeaFixed + name_length + 1;
  if (room < value_at)
    return Failed(ERROR_BUFFER_OVERFLOW, ERANGE);
  char host_name[kHostNameMax + 1];
  if (!HostName(name, name_length, host_name))
    return Failed(ERROR_INVALID_EA_NAME, ENAMETOOLONG);
  unsigned char *start = reinterpret_cast<unsigned char *>(&info->fpFEA2List->list[0]);
  // cbValue cannot describe a longer value.
  size_t space = room - value_at < kEaValueMax ? room - value_at : kEaValueMax;
  // With no space at all getxattr() only measures the value.
  ssize_t length = ActivePosixCalls->Getxattr(host.name, host_name, start + value_at, space);
  if ((length < 0 && errno == ERANGE) || (length > 0 && space == 0))
    return Failed(ERROR_BUFFER_OVERFLOW, ERANGE);
  if (length < 0 && errno != ENODATA)
    return HostFailed(errno);
  FEA2 *entry = reinterpret_cast<FEA2 *>(start);
  entry->oNextEntryOffset = 0;
  entry->fEA = 0;
  entry->cbName = name_length;
  entry->cbValue = length < 0 ? 0 : length;
  memcpy(start + kEaFeaFixed, name, name_length);
  start[kEaFeaFixed + name_length] = '\0';
  info->oError = 0;
  return 0;
}

// Makes the file's attributes durable.  O_NONBLOCK keeps a FIFO from
// blocking the open.
static uint32_t SyncFile(const char *path) {
  int fd = ActivePosixCalls->Open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0)
    return HostFailed(errno);
  uint32_t rc = ActivePosixCalls->Fsync(fd) == 0 ? 0 : HostFailed(errno);
  ActivePosixCalls->Close(fd);
  return rc;
}

// Stores or, with cbValue 0, removes the one attribute of the list.
static uint32_t SetPathInfo(const char *path, uint32_t, EAOP2 *info, uint32_t, uint32_t options) {
  HostPath host;
  if (!ToHostPath(path, &host))
    return Failed(ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG);
  const FEA2 *entry = &info->fpFEA2List->list[0];
  const unsigned char *name = reinterpret_cast<const unsigned char *>(entry) + kEaFeaFixed;
  char host_name[kHostNameMax + 1];
  if (!HostName(name, entry->cbName, host_name))
    return Failed(ERROR_INVALID_EA_NAME, ENAMETOOLONG);
  int result;
  if (entry->cbValue == 0) {
    // Removing what is not there succeeds; a file system without
    // attributes holds none.
    result = ActivePosixCalls->Removexattr(host.name, host_name);
    if (result < 0 && (errno == ENODATA || errno == ENOTSUP))
      result = 0;
  } else {
    result = ActivePosixCalls->Setxattr(host.name, host_name, name + entry->cbName + 1,
                                        entry->cbValue, 0);
  }
  if (result < 0)
    return HostFailed(errno);
  if (options & DSPI_WRTTHRU)
    return SyncFile(host.name);
  return 0;
}

const EaPlatform HostEaPlatform = {
    FindFirst, QueryPathInfo, SetPathInfo, malloc, free, LastHostError,
};
