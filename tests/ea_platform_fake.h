// An in-memory EaPlatform for the attribute tests.  While one exists it is
// the active platform; the host's comes back when it goes.
//
// It keeps attributes by name (value bytes from the type word on), answers a
// query from them the way the host does (the entry at the head of the answer
// list, ERROR_BUFFER_OVERFLOW when it does not fit), applies writes to them,
// and records what each call was handed.  Built with AddressSanitizer, it
// poisons the answer list behind the value it placed there, so a read past
// the value's own bytes stops the test.
//
// A call that fails gives as the host's reason the errno of its OS/2 code:
// ENOENT for ERROR_FILE_NOT_FOUND, EACCES for ERROR_ACCESS_DENIED, ENOSPC
// for ERROR_DISK_FULL, ENOTSUP for ERROR_EAS_NOT_SUPPORTED, ERANGE for
// ERROR_BUFFER_OVERFLOW, and EIO for any other.
#ifndef QUENTO_TESTS_EA_PLATFORM_FAKE_H_
#define QUENTO_TESTS_EA_PLATFORM_FAKE_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ea/ea_platform.h"

class FakeEaPlatform {
 public:
  FakeEaPlatform();
  ~FakeEaPlatform();
  FakeEaPlatform(const FakeEaPlatform &) = delete;
  FakeEaPlatform &operator=(const FakeEaPlatform &) = delete;

  // What the calls see.
  std::map<std::string, std::string> attributes;
  std::optional<uint32_t> total;                   // in place of the attributes' own
  std::optional<uint16_t> claimed_cb_value;        // the answer's cbValue, if not the
                                                   // value's length
  uint32_t find_rc = 0, query_rc = 0, set_rc = 0;  // non-zero: the call fails
  std::optional<int> host_error;                   // a failure's reason, if not its code's
  // The Nth entry of allocation_sizes (from 1) is a failed allocation; 0:
  // none fails.  Clearing allocation_sizes starts the count again.
  int fail_allocation = 0;

  // What the calls were handed.
  struct FindCall {
    std::string path;
    uint32_t hdir, attributes, size, count, level;
  };
  struct QueryCall {
    std::string path;
    uint32_t level, size, o_error;
    std::string request;       // the whole request list allocation
    size_t answer_allocation;  // bytes of the answer list allocation
    uint32_t answer_cb_list;
  };
  struct SetCall {
    std::string path;
    uint32_t level, size, options;
    bool gea_null;
    std::string list;  // the whole write list allocation
    uint32_t cb_list;
  };
  std::vector<FindCall> finds;
  std::vector<QueryCall> queries;
  std::vector<SetCall> sets;
  std::vector<size_t> allocation_sizes;  // every request, failed ones too

  size_t live_blocks() const { return blocks_.size(); }
  size_t releases() const { return releases_; }
  // The total the host would report for the attributes.
  uint32_t HostTotal() const;

 private:
  static uint32_t DosFindFirst(const char *path, uint32_t *hdir, uint32_t attributes,
                               FILEFINDBUF4 *buf, uint32_t size, uint32_t *count, uint32_t level);
  static uint32_t DosQueryPathInfo(const char *path, uint32_t level, EAOP2 *info, uint32_t size);
  static uint32_t DosSetPathInfo(const char *path, uint32_t level, EAOP2 *info, uint32_t size,
                                 uint32_t options);
  static void *Allocate(size_t size);
  static void Release(void *block);
  static int LastHostError();
  uint32_t Fail(uint32_t code);
  std::string BlockBytes(const void *block) const;
  size_t BlockSize(const void *block) const;

  static FakeEaPlatform *active_;
  static const EaPlatform kPlatform;
  std::map<const void *, size_t> blocks_;  // live blocks and their sizes
  size_t releases_ = 0;
  int last_host_error_ = 0;
};

// Leaves EaLastHostError at a value other than error, by a write that the
// attribute functions refuse before any platform call; so that a test sees
// the reason of the call it makes, not one left from before.
void SpoilEaHostError(int error);

#endif  // QUENTO_TESTS_EA_PLATFORM_FAKE_H_
