#include "core/FileClock.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <map>

bool StampsWithThisClock(int fd, std::uint64_t device) {
  if (device == 0) return false;
  thread_local std::map<std::uint64_t, bool> known;
  auto hit = known.find(device);
  if (hit != known.end()) return hit->second;
  struct statfs fs {};
  bool local = false;
  if (::fstatfs(fd, &fs) == 0) {
    switch (static_cast<unsigned long>(fs.f_type)) {
      case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
      case XFS_SUPER_MAGIC:
      case BTRFS_SUPER_MAGIC:
      case F2FS_SUPER_MAGIC:
      case TMPFS_MAGIC:
      case OVERLAYFS_SUPER_MAGIC:  // the times of the file system below
        local = true;
        break;
      default:
        break;
    }
  }
  // A failed look is not kept: the next file asks again.
  if (known.size() < 64 && (local || fs.f_type != 0)) known.emplace(device, local);
  return local;
}
