// A set of (device, inode) pairs in flat tables.
#include "inputs/seen_files.h"

namespace vornex {

namespace {

uint64_t mix(uint64_t x) {
  // Inodes are often dense runs: spread them over the table.
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

size_t SeenFiles::slot_of(const Device& d, uint64_t inode) {
  size_t mask = d.slots.size() - 1;
  size_t at = static_cast<size_t>(mix(inode)) & mask;
  while (d.slots[at] != 0 && d.slots[at] != inode) at = (at + 1) & mask;
  return at;
}

void SeenFiles::grow(Device& d) {
  std::vector<uint64_t> old;
  old.swap(d.slots);
  d.slots.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (uint64_t inode : old) {
    if (inode != 0) d.slots[slot_of(d, inode)] = inode;
  }
}

SeenFiles::Device& SeenFiles::device(dev_t device) {
  for (Device& d : devices_) {
    if (d.device == device) return d;
  }
  devices_.push_back(Device{device, {}, 0, false});
  return devices_.back();
}

bool SeenFiles::insert(dev_t device_id, ino_t inode) {
  Device& d = device(device_id);
  if (inode == 0) {
    bool fresh = !d.zero_inode;
    d.zero_inode = true;
    return fresh;
  }
  if ((d.used + 1) * 8 > d.slots.size() * 7) grow(d);
  size_t at = slot_of(d, inode);
  if (d.slots[at] == inode) return false;
  d.slots[at] = inode;
  ++d.used;
  return true;
}

bool SeenFiles::contains(dev_t device_id, ino_t inode) const {
  for (const Device& d : devices_) {
    if (d.device != device_id) continue;
    if (inode == 0) return d.zero_inode;
    return !d.slots.empty() && d.slots[slot_of(d, inode)] == inode;
  }
  return false;
}

}  // namespace vornex
