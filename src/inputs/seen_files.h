// The files a run has read, by device and inode, so that a file found twice is read once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace vornex {

// Open addressing over the inodes of each device, at most seven eighths full: 4 to 6 bytes a
// file while inodes fit 32 bits (8 to 12 after), where a node-based set takes ten times that,
// and a run may read a hundred thousand.
class SeenFiles {
 public:
  // True when the file was not seen before; it is seen from now on.
  bool insert(dev_t device, ino_t inode);
  bool contains(dev_t device, ino_t inode) const;
  // Room for `more` files beyond those held, taken at once rather than by doubling.
  void expect(size_t more);

 private:
  // Slots of 32 bits while every inode fits them, then of 64; 0 is empty, inode 0 apart.
  template <class Slot>
  struct Table {
    std::vector<Slot> slots;
    size_t find(uint64_t inode) const;
    void place(uint64_t inode) { slots[find(inode)] = static_cast<Slot>(inode); }
  };
  struct Device {
    dev_t device;
    Table<uint32_t> narrow;
    Table<uint64_t> wide;
    bool is_wide = false;
    size_t used = 0;
    bool zero_inode = false;
  };
  Device& device(dev_t device);
  static void resize(Device& d, size_t slots);

  std::vector<Device> devices_;
  size_t expected_ = 0;
};

}  // namespace vornex
