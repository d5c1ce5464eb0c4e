// The followers' entries: each follower writes one into the directory
// followers/ of the state directory, naming its followed file and its
// tagline file, and --followers lists them, each with whether a follower
// holds its file now, as the lock file beside the file tells.
#include "sig/followers.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "io/host.h"
#include "io/host_follow.h"
#include "sig/followed_file.h"
#include "sig/report.h"
#include "sig/sig_run.h"

// An entry's lines, as followers.h says.
static const char kEntryFirstLine[] = "quento-sig follower\n";
static const char kFollowedKey[] = "followed ";
static const char kTaglinesKey[] = "taglines ";
static const char kFollowersDirectory[] = "followers";

static_assert(kFollowerEntrySize > sizeof kEntryFirstLine + sizeof kFollowedKey +
                                       sizeof kTaglinesKey + 2 * size_t{kHostDirectorySize},
              "the longest entry fits, and a byte more tells a longer file");

// An entry's name is the FNV-1a hash of the followed file's name, so that
// a follower started again on one file replaces its own entry.
static void EntryNames(const char *followed, char *name, char *temp) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char *p = followed; *p != '\0'; p++)
    hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ULL;
  (void)snprintf(name, kHostNameSize, "%016llx", static_cast<unsigned long long>(hash));
  (void)snprintf(temp, kHostNameSize, ".%016llx.new", static_cast<unsigned long long>(hash));
}

// A name on a line of its own: absolute, with no control byte, in fewer
// than kHostDirectorySize bytes.
static bool IsListableName(const char *name, size_t length) {
  if (length == 0 || length >= kHostDirectorySize || name[0] != '/')
    return false;
  for (size_t i = 0; i < length; i++)
    if (static_cast<unsigned char>(name[i]) < 0x20 || name[i] == 0x7f)
      return false;
  return true;
}

// dir and name joined, or path itself when it is absolute, in out
// (kHostDirectorySize bytes); false when it does not fit.
static bool Joined(const char *dir, const char *name, char *out) {
  int n = name[0] == '/'          ? snprintf(out, kHostDirectorySize, "%s", name)
          : strcmp(dir, "/") == 0 ? snprintf(out, kHostDirectorySize, "/%s", name)
                                  : snprintf(out, kHostDirectorySize, "%s/%s", dir, name);
  return n > 0 && n < kHostDirectorySize;
}

// The entry's text for the follower of run, in run->entry; its length, or 0
// when a name cannot be written on a line of its own.
static size_t EntryText(SigRun *run, char *followed) {
  char taglines[kHostDirectorySize], cwd[kHostDirectorySize] = "";
  const Following &following = run->follower.following;
  if (run->follower.taglines[0] != '/' && !HostCurrentDirectory(cwd, sizeof cwd))
    return 0;
  if (!Joined(following.dir.path, following.name, followed) ||
      !Joined(cwd, run->follower.taglines, taglines) ||
      !IsListableName(followed, strlen(followed)) || !IsListableName(taglines, strlen(taglines)))
    return 0;
  int n = snprintf(run->entry, sizeof run->entry, "%s%s%s\n%s%s\n", kEntryFirstLine, kFollowedKey,
                   followed, kTaglinesKey, taglines);  // fits: see the assertion above
  return static_cast<size_t>(n);
}

static void WarnUnlisted(SigRun *run, const char *what, const char *why) {
  char reason[kPrintBufferSize];
  (void)snprintf(reason, sizeof reason, "warning: --followers does not list this follower: %s",
                 why);
  Report(&run->err, what, reason);
}

// The entry's directory is made as the follower's own directories are,
// 0700 and trusted.  Without a state directory there is nowhere to list the
// follower, and nothing to warn of: --followers finds no directory either.
void RecordFollower(SigRun *run) {
  char followed[kHostDirectorySize], name[kHostNameSize], temp[kHostNameSize];
  size_t length = EntryText(run, followed);
  if (length == 0) {
    WarnUnlisted(run, run->options.output, "its names do not fit a line of the entry");
    return;
  }
  EntryNames(followed, name, temp);
  char tail[sizeof kFollowersDirectory + kHostNameSize], path[kPathSize];
  (void)snprintf(tail, sizeof tail, "%s/%s", kFollowersDirectory, name);  // fits
  switch (StateFile(path, sizeof path, tail, true)) {
  case kFollowedFileFound:
    break;
  case kFollowedFileNotMade:
    WarnUnlisted(run, path, HostErrorText(HostLastError()));
    return;
  case kFollowedFileTooLong:
    WarnUnlisted(run, "the followers' directory", "its name is too long");
    return;
  default:
    return;
  }
  char dir_path[kHostDirectorySize], entry_name[kHostNameSize];
  HostDirectory dir;
  bool put = SplitFollowedPath(path, dir_path, entry_name) && HostOpenDirectory(dir_path, &dir);
  if (put) {
    put = HostIsDirectoryTrusted(&dir) && HostPutFile(&dir, temp, name, run->entry, length);
    HostCloseDirectory(&dir);
  }
  if (!put)
    WarnUnlisted(run, path, HostErrorText(HostLastError()));
}

// The value of the line "KEY VALUE\n" at *at, which moves past it; null
// when the line is not that.  The line feed becomes the value's end.
static const char *TakeLine(char **at, const char *end, const char *key) {
  size_t key_length = strlen(key);
  if (static_cast<size_t>(end - *at) < key_length || memcmp(*at, key, key_length) != 0)
    return nullptr;
  char *value = *at + key_length;
  char *feed = static_cast<char *>(memchr(value, '\n', static_cast<size_t>(end - value)));
  if (feed == nullptr || !IsListableName(value, static_cast<size_t>(feed - value)))
    return nullptr;
  *feed = '\0';
  *at = feed + 1;
  return value;
}

bool ParseFollowerEntry(char *text, size_t length, const char **followed, const char **taglines) {
  size_t first = sizeof kEntryFirstLine - 1;
  if (length < first || memcmp(text, kEntryFirstLine, first) != 0)
    return false;
  char *at = text + first;
  const char *end = text + length;
  *followed = TakeLine(&at, end, kFollowedKey);
  *taglines = *followed != nullptr ? TakeLine(&at, end, kTaglinesKey) : nullptr;
  return *taglines != nullptr && at == end;
}

// Whether a follower holds the file now.  An entry whose follower ended
// and whose file is gone too is stale: nothing of it is left to follow.
static void ListEntry(SigRun *run, const char *followed, const char *taglines) {
  PrintText(&run->out, "%s with the taglines of %s: ", followed, taglines);
  HostHolder holder;
  switch (FollowerOfFile(followed, &holder)) {
  case kHostHeld:
    if (holder.pid > 0)
      PrintText(&run->out, "followed by process %ld\n", holder.pid);
    else
      PutText(&run->out, "followed\n");
    return;
  case kHostNoHolder:
    PutText(&run->out, HostKindOfPath(followed) == kHostNothing
                           ? "stale: its follower ended, and the file is gone\n"
                           : "not followed: its follower ended\n");
    return;
  case kHostHolderUnknown:
    PrintText(&run->out, "cannot be told: %s\n", HostErrorText(HostLastError()));
    return;
  }
}

static int CompareNames(const void *a, const void *b) {
  return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

// The names of the entries, in the order of their bytes; the follower's new
// files, whose names begin with a dot, are not entries.  False when the
// directory cannot be read.
static bool TakeEntryNames(SigRun *run, const HostDirectory *dir, size_t *count, size_t *more) {
  HostNames names;
  if (!HostStartNames(dir, &names))
    return false;
  char name[kHostNameSize];
  HostNameResult next;
  while ((next = HostNextName(&names, name)) == kHostName) {
    if (name[0] == '.')
      continue;
    if (*count == kMostFollowers)
      ++*more;
    else
      memcpy(run->entry_names[(*count)++], name, sizeof name);
  }
  HostEndNames(&names);
  qsort(run->entry_names, *count, sizeof run->entry_names[0], CompareNames);
  return next == kHostNoMoreNames;
}

static void ListEntries(SigRun *run, HostDirectory *dir, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const char *name = run->entry_names[i];
    size_t length = 0;
    const char *followed = nullptr, *taglines = nullptr;
    if (!HostReadOwnFile(dir, name, run->entry, sizeof run->entry, &length))
      PrintText(&run->out, "%s/%s: cannot be read: %s\n", dir->path, name,
                HostErrorText(HostLastError()));
    else if (!ParseFollowerEntry(run->entry, length, &followed, &taglines))
      PrintText(&run->out, "%s/%s: not a follower's entry\n", dir->path, name);
    else
      ListEntry(run, followed, taglines);
  }
}

// Changes nothing: a stale entry stays until it is removed, or until a
// follower of its file starts again and writes its own.
int ListFollowers(SigRun *run) {
  char path[kPathSize];
  switch (StateFile(path, sizeof path, kFollowersDirectory, false)) {
  case kFollowedFileFound:
    break;
  case kFollowedFileTooLong:
    ReportNameTooLong(&run->err, "the followers' directory");
    return 1;
  default:
    ReportLine(&run->err, "%s", "no followers' directory: set XDG_STATE_HOME or HOME");
    return 1;
  }
  HostDirectory dir;
  size_t count = 0, more = 0;
  bool opened = HostOpenDirectory(path, &dir);
  if (!opened && HostKindOfPath(path) == kHostNothing) {
    PutText(&run->out, "no follower has run\n");
  } else if (!opened || !HostIsDirectoryTrusted(&dir) ||
             !TakeEntryNames(run, &dir, &count, &more)) {
    Report(&run->err, path, HostErrorText(HostLastError()));
    HostCloseDirectory(&dir);
    return 1;
  } else {
    if (count == 0)
      PutText(&run->out, "no follower has run\n");
    ListEntries(run, &dir, count);
    if (more > 0)
      PrintText(&run->out, "%zu more entries in %s are not listed\n", more, path);
  }
  HostCloseDirectory(&dir);
  if (CloseText(&run->out))
    return 0;
  Report(&run->err, "standard output", TextFailure(&run->out));
  return 1;
}
