// The name of a member inside a bundle, BUNDLE.SU0:MEMBER.PKT, as the output writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

struct MemberPath {
  std::string_view bundle;
  std::string_view member;  // bytes as the archive stores them; a name, never a path to open

  bool operator==(const MemberPath&) const = default;
};

std::string format_member_path(std::string_view bundle, std::string_view member);

// How the members of one archive are named in the output so that each name reads its member back:
// by the name it is stored under, or by its place, "#N" for the archive's Nth entry from 1, when
// that name would not: an empty name, one holding a control byte (a view would escape it), one
// of the form "#N" itself, and every one an earlier member of the archive was already given.
class MemberNames {
 public:
  // Called for each entry in the archive's order.
  std::string name_for(uint64_t index, std::string_view stored);

 private:
  // Hashes of the names given out, sorted: a collision only gives a member its index form. Eight
  // bytes a member, where a node-based set would take some forty.
  std::vector<size_t> given_;
};

// N when the member part of BUNDLE:MEMBER is "#N", the archive's Nth entry from 1 (N from 1,
// without leading zeros).
std::optional<uint64_t> member_index_form(std::string_view member);

// Every way the argument splits at a colon into a bundle and a member, both non-empty, leftmost
// colon first. Only the caller can tell which bundle part names an existing archive (a bundle path
// or a member name may hold colons of its own), so it takes the first candidate that does, after
// trying the whole argument as a file.
std::vector<MemberPath> member_path_candidates(std::string_view argument);

}  // namespace vornex
