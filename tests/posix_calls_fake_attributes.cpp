// The twin's extended attributes.
#include "posix_calls_fake.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

std::string FakePosixCalls::Attribute(const std::string &path, const std::string &name) const {
  size_t node = Find(path);
  if (node == kAnyNode)
    return "<none>";
  auto it = nodes_[node].attributes.find(name);
  return it == nodes_[node].attributes.end() ? "<none>" : it->second;
}

void FakePosixCalls::SetAttribute(const std::string &path, const std::string &name,
                                  const std::string &value) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].attributes[name] = value;
}

void FakePosixCalls::ClearAttributes() {
  for (Node &node : nodes_)
    node.attributes.clear();
}

void FakePosixCalls::RefuseAttributes(const std::string &path, int error) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].attribute_error = error;
}

// As on Linux, user attributes are kept on regular files and directories
// only.
size_t FakePosixCalls::AttributeNode(Call call, const char *path) {
  size_t node = Find(path);
  if (Faulted(call, node))
    return kAnyNode;
  if (node == kAnyNode) {
    errno = ENOENT;
    return kAnyNode;
  }
  if (nodes_[node].attribute_error != 0) {
    errno = nodes_[node].attribute_error;
    return kAnyNode;
  }
  if (nodes_[node].type != S_IFREG && nodes_[node].type != S_IFDIR &&
      (call == kSetxattr || call == kRemovexattr)) {
    errno = EPERM;
    return kAnyNode;
  }
  return node;
}

ssize_t FakePosixCalls::Getxattr(const char *path, const char *name, void *value, size_t size) {
  FakePosixCalls &f = *active_;
  size_t node = f.AttributeNode(kGetxattr, path);
  if (node == kAnyNode)
    return -1;
  auto it = f.nodes_[node].attributes.find(name);
  if (it == f.nodes_[node].attributes.end())
    return Failure(ENODATA);
  if (size == 0)
    return static_cast<ssize_t>(it->second.size());
  if (size < it->second.size())
    return Failure(ERANGE);
  std::copy(it->second.begin(), it->second.end(), static_cast<char *>(value));
  return static_cast<ssize_t>(it->second.size());
}

int FakePosixCalls::Setxattr(const char *path, const char *name, const void *value, size_t size,
                             int) {
  FakePosixCalls &f = *active_;
  size_t node = f.AttributeNode(kSetxattr, path);
  if (node == kAnyNode)
    return -1;
  f.nodes_[node].attributes[name].assign(static_cast<const char *>(value), size);
  return 0;
}

int FakePosixCalls::Removexattr(const char *path, const char *name) {
  FakePosixCalls &f = *active_;
  size_t node = f.AttributeNode(kRemovexattr, path);
  if (node == kAnyNode)
    return -1;
  return f.nodes_[node].attributes.erase(name) == 1 ? 0 : Failure(ENODATA);
}

ssize_t FakePosixCalls::Listxattr(const char *path, char *list, size_t size) {
  FakePosixCalls &f = *active_;
  size_t node = f.AttributeNode(kListxattr, path);
  if (node == kAnyNode)
    return -1;
  std::string names;
  for (const auto &attribute : f.nodes_[node].attributes)
    names += attribute.first + std::string(1, '\0');
  if (size == 0)
    return static_cast<ssize_t>(names.size());
  if (size < names.size())
    return Failure(ERANGE);
  std::copy(names.begin(), names.end(), list);
  return static_cast<ssize_t>(names.size());
}
