// A set of (device, inode) pairs in flat tables.
#include "inputs/seen_files.h"

#include <algorithm>
#include <cstdint>

namespace vornex {

namespace {

uint64_t mix(uint64_t x) {
  // Inodes are often dense runs: spread them over the table.
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  // find() keeps only the low bits, so the high bits filled by the multiplication are folded down
  // into them.
  x ^= x >> 33;
  return x;
}

// The smallest power of two that holds `count` at most seven eighths full.
size_t slots_for(size_t count) {
  // 64 slots hold up to 56 inodes; a count of 57 gives 128 slots, which hold up to 112.
  size_t slots = 64;
  while (slots / 8 * 7 < count) slots *= 2;
  return slots;
}

}  // namespace

// Probes linearly from the mixed position, wrapping at the end, and returns the slot that holds
// the inode or the empty one where it belongs. The table must have a power of two of slots, and
// one of them empty, or the loop would not end.
template <class Slot>
size_t SeenFiles::Table<Slot>::find(uint64_t inode) const {
  size_t mask = slots.size() - 1;
  size_t at = static_cast<size_t>(mix(inode)) & mask;
  while (slots[at] != 0 && slots[at] != inode) at = (at + 1) & mask;
  return at;
}

// Every inode is placed anew, since its position depends on the table's size.
void SeenFiles::resize(Device& d, size_t slots) {
  if (d.is_wide) {
    std::vector<uint64_t> old;
    old.swap(d.wide.slots);
    d.wide.slots.assign(slots, 0);
    for (uint64_t inode : old) {
      if (inode != 0) d.wide.place(inode);
    }
    return;
  }
  std::vector<uint32_t> old;
  old.swap(d.narrow.slots);
  d.narrow.slots.assign(slots, 0);
  for (uint32_t inode : old) {
    if (inode != 0) d.narrow.place(inode);
  }
}

// The reference holds only until the next device is added, as the vector may then move its
// elements.
SeenFiles::Device& SeenFiles::device(dev_t device) {
  for (Device& d : devices_) {
    if (d.device == device) return d;
  }
  devices_.push_back(Device{device, {}, {}, false, 0, false});
  return devices_.back();
}

// Allocates nothing: insert() reads the sum when a table next has to grow.
void SeenFiles::expect(size_t more) { expected_ += more; }

bool SeenFiles::insert(dev_t device_id, ino_t inode) {
  Device& d = device(device_id);
  // Zero marks an empty slot, so inode 0 is kept as a flag.
  if (inode == 0) {
    bool fresh = !d.zero_inode;
    d.zero_inode = true;
    return fresh;
  }
  if (!d.is_wide && inode > UINT32_MAX) {
    // A wide inode: every slot becomes 64 bits from here on.
    d.wide.slots.assign(d.narrow.slots.empty() ? slots_for(d.used + 1) : d.narrow.slots.size(), 0);
    for (uint32_t narrow : d.narrow.slots) {
      if (narrow != 0) d.wide.place(narrow);
    }
    d.narrow.slots = {};
    d.is_wide = true;
  }
  size_t size = d.is_wide ? d.wide.slots.size() : d.narrow.slots.size();
  // Checked before the search, so that find() has an empty slot to stop at; a new device's table
  // of no slots grows here too.
  if ((d.used + 1) * 8 > size * 7) resize(d, slots_for(std::max(d.used + 1, expected_)));
  if (d.is_wide) {
    size_t at = d.wide.find(inode);
    if (d.wide.slots[at] == inode) return false;
    d.wide.slots[at] = inode;
  } else {
    size_t at = d.narrow.find(inode);
    if (d.narrow.slots[at] == inode) return false;
    d.narrow.slots[at] = static_cast<uint32_t>(inode);
  }
  ++d.used;
  return true;
}

bool SeenFiles::contains(dev_t device_id, ino_t inode) const {
  for (const Device& d : devices_) {
    if (d.device != device_id) continue;
    if (inode == 0) return d.zero_inode;
    // A device may hold only inode 0 and have no slots yet, which find() cannot search.
    if (d.is_wide) return !d.wide.slots.empty() && d.wide.slots[d.wide.find(inode)] == inode;
    return inode <= UINT32_MAX && !d.narrow.slots.empty() && d.narrow.slots[d.narrow.find(inode)] == inode;
  }
  return false;
}

}  // namespace vornex
