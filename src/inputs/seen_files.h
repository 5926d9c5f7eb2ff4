// The files a run has read, by device and inode, so that a file found twice is read once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace vornex {

// Open addressing over the inodes of each device, at most seven eighths full: about 10 bytes a
// file, where a node-based set takes five times that, and a run may read a hundred thousand.
class SeenFiles {
 public:
  // True when the file was not seen before; it is seen from now on.
  bool insert(dev_t device, ino_t inode);
  bool contains(dev_t device, ino_t inode) const;

 private:
  struct Device {
    dev_t device;
    std::vector<uint64_t> slots;  // 0 is empty; inode 0 is kept as zero_inode
    size_t used = 0;
    bool zero_inode = false;
  };
  Device& device(dev_t device);
  static size_t slot_of(const Device& d, uint64_t inode);
  static void grow(Device& d);

  std::vector<Device> devices_;
};

}  // namespace vornex
