/*
 * Serves the attribute code's platform calls from an in-memory map. The constructor installs a
 * table of static functions, which find their object through active_, so one instance can exist at
 * a time. Allocate enters each block in blocks_; the query and write calls look the lists they are
 * handed up there to learn their real sizes, and Release takes them out again. A query answers
 * from attributes and a write changes them, so a later query sees what was written. Calls are
 * recorded before a failure is decided, so failed ones can be examined too.
 */
#include "ea_platform_fake.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "ea/ea.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
// Without the sanitizer the macros only evaluate their arguments, so the callers need no
// conditional code.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

FakeEaPlatform *FakeEaPlatform::active_ = nullptr;

const EaPlatform FakeEaPlatform::kPlatform = {
    FakeEaPlatform::DosFindFirst, FakeEaPlatform::DosQueryPathInfo, FakeEaPlatform::DosSetPathInfo,
    FakeEaPlatform::Allocate,     FakeEaPlatform::Release,          FakeEaPlatform::LastHostError,
};

FakeEaPlatform::FakeEaPlatform() {
  EXPECT_EQ(nullptr, active_) << "one fake platform at a time";
  active_ = this;
  ActiveEaPlatform = &kPlatform;
}

FakeEaPlatform::~FakeEaPlatform() {
  ActiveEaPlatform = &HostEaPlatform;
  active_ = nullptr;
  // Blocks still in the map were not released by the tested code; they are freed here, after their
  // poisoned tails are opened again.
  for (auto &block : blocks_) {
    ASAN_UNPOISON_MEMORY_REGION(block.first, block.second);
    free(const_cast<void *>(block.first));
  }
}

static int HostErrorOf(uint32_t code) {
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
    return EACCES;
  case ERROR_DISK_FULL:
    return ENOSPC;
  case ERROR_EAS_NOT_SUPPORTED:
    return ENOTSUP;
  case ERROR_BUFFER_OVERFLOW:
    return ERANGE;
  }
  return EIO;
}

// A call's failure with code, and the host's reason for it.
uint32_t FakeEaPlatform::Fail(uint32_t code) {
  // Successful calls don't reset this, so the reason of the last failure stays readable. The code
  // is handed back so that a call can end with "return f.Fail(rc)".
  last_host_error_ = host_error ? *host_error : HostErrorOf(code);
  return code;
}

int FakeEaPlatform::LastHostError() {
  return active_->last_host_error_;
}

// A 15-byte name with 6 value bytes takes 8 + 15 + 1 + 6 = 30, aligned to 32. With no attributes
// only the list header is left.
uint32_t FakeEaPlatform::HostTotal() const {
  uint32_t sum = kEaListHeader;
  for (auto &a : attributes)
    sum += EaAlignEntry(kEaFeaFixed + a.first.size() + 1 + a.second.size());
  return sum;
}

size_t FakeEaPlatform::BlockSize(const void *block) const {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    // The test fails but goes on; size 0 then makes a query's answer not fit and a recorded list
    // empty.
    ADD_FAILURE() << "a list that the platform did not allocate";
    return 0;
  }
  return it->second;
}

std::string FakeEaPlatform::BlockBytes(const void *block) const {
  // Takes the allocated size, not the list's cbList, so a test also sees what lies behind the
  // list.
  return std::string(static_cast<const char *>(block), BlockSize(block));
}

uint32_t FakeEaPlatform::DosFindFirst(const char *path, uint32_t *hdir, uint32_t attributes,
                                      FILEFINDBUF4 *buf, uint32_t size, uint32_t *count,
                                      uint32_t level) {
  FakeEaPlatform &f = *active_;
  f.finds.push_back({path, *hdir, attributes, size, *count, level});
  if (f.find_rc != 0)
    return f.Fail(f.find_rc);
  memset(buf, 0, sizeof *buf);
  buf->cbList = f.total ? *f.total : f.HostTotal();
  *count = 1;
  return 0;
}

uint32_t FakeEaPlatform::DosQueryPathInfo(const char *path, uint32_t level, EAOP2 *info,
                                          uint32_t size) {
  FakeEaPlatform &f = *active_;
  size_t allocation = f.BlockSize(info->fpFEA2List);
  f.queries.push_back({path, level, size, info->oError, f.BlockBytes(info->fpGEA2List), allocation,
                       info->fpFEA2List->cbList});
  if (f.query_rc != 0)
    return f.Fail(f.query_rc);

  const GEA2 *request = &info->fpGEA2List->list[0];
  std::string name(reinterpret_cast<const char *>(request) + kEaGeaFixed, request->cbName);
  // A name that isn't stored is no failure: the answer is an entry with an empty value.
  auto it = f.attributes.find(name);
  std::string value = it == f.attributes.end() ? "" : it->second;
  EXPECT_LE(value.size(), kEaValueMax);
  size_t value_at = kEaFeaFixed + name.size() + 1;
  // cbList is compared without the list header, the allocation with it: 30 bytes of entry need a
  // cbList of 30 and a block of 34. The check comes before the first write to the answer.
  if (value_at + value.size() > info->fpFEA2List->cbList ||
      kEaListHeader + value_at + value.size() > allocation)
    return f.Fail(ERROR_BUFFER_OVERFLOW);

  unsigned char *start = reinterpret_cast<unsigned char *>(info->fpFEA2List) + kEaListHeader;
  FEA2 *entry = reinterpret_cast<FEA2 *>(start);
  entry->oNextEntryOffset = 0;
  entry->fEA = 0;
  entry->cbName = name.size();
  entry->cbValue = f.claimed_cb_value ? *f.claimed_cb_value : value.size();
  memcpy(start + kEaFeaFixed, name.data(), name.size());
  start[kEaFeaFixed + name.size()] = 0;
  memcpy(start + value_at, value.data(), value.size());

  // Everything behind the value as the entry describes it is off limits.
  size_t end = kEaListHeader + value_at + std::max<size_t>(value.size(), entry->cbValue);
  // A claimed length that reaches the block's end or beyond leaves nothing to poison, and the test
  // keeps the unsigned difference from wrapping.
  if (end < allocation)
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<unsigned char *>(info->fpFEA2List) + end,
                              allocation - end);
  return 0;
}

uint32_t FakeEaPlatform::DosSetPathInfo(const char *path, uint32_t level, EAOP2 *info,
                                        uint32_t size, uint32_t options) {
  FakeEaPlatform &f = *active_;
  f.sets.push_back({path, level, size, options, info->fpGEA2List == nullptr,
                    f.BlockBytes(info->fpFEA2List), info->fpFEA2List->cbList});
  if (f.set_rc != 0)
    return f.Fail(f.set_rc);
  const unsigned char *start =
      reinterpret_cast<const unsigned char *>(info->fpFEA2List) + kEaListHeader;
  const FEA2 *entry = reinterpret_cast<const FEA2 *>(start);
  std::string name(reinterpret_cast<const char *>(start) + kEaFeaFixed, entry->cbName);
  // cbValue counts the type word on, so a typed value without data still has a length and is
  // stored; only a bare 0 removes the name.
  if (entry->cbValue == 0)
    f.attributes.erase(name);
  else
    f.attributes[name] = std::string(
        reinterpret_cast<const char *>(start) + kEaFeaFixed + name.size() + 1, entry->cbValue);
  return 0;
}

void *FakeEaPlatform::Allocate(size_t size) {
  FakeEaPlatform &f = *active_;
  f.allocation_sizes.push_back(size);
  // The request is already recorded, so the count starts at 1: with fail_allocation 2 the second
  // request fails and the third succeeds again.
  if (f.fail_allocation > 0 && f.allocation_sizes.size() == static_cast<size_t>(f.fail_allocation))
    return nullptr;
  // Exactly size bytes, so that a read past the block is caught.
  void *block = malloc(size);
  // A failed malloc is not entered, so live_blocks counts real blocks only.
  if (block != nullptr)
    f.blocks_[block] = size;
  return block;
}

void FakeEaPlatform::Release(void *block) {
  FakeEaPlatform &f = *active_;
  f.releases_++;
  auto it = f.blocks_.find(block);
  if (it == f.blocks_.end()) {
    ADD_FAILURE() << "release of a block the platform did not allocate";
    return;
  }
  ASAN_UNPOISON_MEMORY_REGION(block, it->second);
  f.blocks_.erase(it);
  free(block);
}

void SpoilEaHostError(int error) {
  // Two refused writes are at hand because either one's reason could be the very error asked
  // about: a 256-byte name, or 0xFFFF value bytes, which with 4 bytes of type and length no longer
  // fit a 16-bit length.
  const std::string name256(256, 'n');
  uint32_t rc = error == ENAMETOOLONG ? SetEaValue("f", "N", EAT_BINARY, "", 0xFFFF)
                                      : SetEaValue("f", name256.c_str(), EAT_BINARY, "", 0);
  EXPECT_NE(0u, rc);
  EXPECT_NE(error, EaLastHostError());
}
