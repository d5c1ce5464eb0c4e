// The three file-system calls beneath the typed attributes, with the
// structures they exchange, laid out as the OS/2 Control Program lays them
// out: packed, words least significant byte first.  A host provides the
// calls as one EaPlatform; tests put one of their own in its place.
#ifndef QUENTO_EA_EA_PLATFORM_H_
#define QUENTO_EA_EA_PLATFORM_H_

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

// One entry of a directory search at information level 2.  Of it only
// cbList, the size of the file's whole attribute set, is used.
struct FILEFINDBUF4 {
  uint32_t oNextEntryOffset;
  uint16_t fdateCreation, ftimeCreation;
  uint16_t fdateLastAccess, ftimeLastAccess;
  uint16_t fdateLastWrite, ftimeLastWrite;
  uint32_t cbFile;
  uint32_t cbFileAlloc;
  uint32_t attrFile;
  uint32_t cbList;
  uint8_t cchName;
  char achName[256];
};

// One requested attribute name; szName holds cbName bytes and a zero.
struct GEA2 {
  uint32_t oNextEntryOffset;
  uint8_t cbName;
  char szName[1];
};

struct GEA2LIST {
  uint32_t cbList;
  GEA2 list[1];
};

// One attribute: szName holds cbName bytes and a zero, and cbValue bytes
// of value follow the zero.
struct FEA2 {
  uint32_t oNextEntryOffset;
  uint8_t fEA;
  uint8_t cbName;
  uint16_t cbValue;
  char szName[1];
};

struct FEA2LIST {
  uint32_t cbList;
  FEA2 list[1];
};

struct EAOP2 {
  GEA2LIST *fpGEA2List;
  FEA2LIST *fpFEA2List;
  uint32_t oError;
};

#pragma pack(pop)

// Sizes that follow from the structures, shared by whoever builds or reads
// the lists.
enum : size_t {
  kEaListHeader = offsetof(FEA2LIST, list),  // cbList, before the first entry
  kEaGeaFixed = offsetof(GEA2, szName),      // the GEA2 fields before the name
  kEaFeaFixed = offsetof(FEA2, szName),      // the FEA2 fields before the name
  kEaEntryAlign = 4,                         // each entry starts on a 4-byte boundary
  kEaValueMax = UINT16_MAX,                  // the most bytes that cbValue describes
};
static_assert(offsetof(GEA2LIST, list) == kEaListHeader, "both lists start with cbList");

// bytes rounded up to the entry alignment, as a list's cbList counts an entry.
inline size_t EaAlignEntry(size_t bytes) {
  return (bytes + kEaEntryAlign - 1) & ~static_cast<size_t>(kEaEntryAlign - 1);
}

enum : uint32_t {
  HDIR_SYSTEM = 1,
  FILE_READONLY = 0x01,
  FILE_HIDDEN = 0x02,
  FILE_SYSTEM = 0x04,
  FILE_DIRECTORY = 0x10,
  FILE_ARCHIVED = 0x20,
  FIL_QUERYEASIZE = 2,  // also the level at which attributes are set
  FIL_QUERYEASFROMLIST = 3,
  DSPI_WRTTHRU = 0x10,  // the change reaches the disk before the return
};

// OS/2 return codes that a host hands back for its own errors.
enum : uint32_t {
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_WRITE_PROTECT = 19,
  ERROR_GEN_FAILURE = 31,
  ERROR_BUFFER_OVERFLOW = 111,
  ERROR_DISK_FULL = 112,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_INVALID_EA_NAME = 254,
  ERROR_EA_LIST_INCONSISTENT = 255,
  ERROR_EAS_NOT_SUPPORTED = 282,
};

// Each call returns 0 on success and an OS/2 return code otherwise.
struct EaPlatform {
  // The total size of path's attribute set in buf->cbList: kEaListHeader or
  // less exactly when it has none.  Non-zero when nothing is found for path.
  uint32_t (*DosFindFirst)(const char *path, uint32_t *hdir, uint32_t attributes, FILEFINDBUF4 *buf,
                           uint32_t size, uint32_t *count, uint32_t level);
  // The attribute named in info's request list, as the first FEA2 of its
  // answer list (cbValue 0 when absent).  Non-zero when it does not fit.
  uint32_t (*DosQueryPathInfo)(const char *path, uint32_t level, EAOP2 *info, uint32_t size);
  // Replaces the attribute in info's list, or removes it when cbValue is 0.
  uint32_t (*DosSetPathInfo)(const char *path, uint32_t level, EAOP2 *info, uint32_t size,
                             uint32_t options);
  // The allocator of the lists and of a read's result block, which the
  // caller releases with free(); so Allocate must hand out malloc() blocks.
  void *(*Allocate)(size_t size);
  void (*Release)(void *block);
  // The host's reason, as an errno value, for the last of the three calls
  // above that failed; 0 before any.
  int (*LastHostError)();
};

// The host's calls, defined in the host's own file.
extern const EaPlatform HostEaPlatform;

// The calls the attribute functions use: the host's unless a test has
// put its own in place.
extern const EaPlatform *ActiveEaPlatform;

#endif  // QUENTO_EA_EA_PLATFORM_H_
