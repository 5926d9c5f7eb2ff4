// The name of a member inside a bundle, BUNDLE.SU0:MEMBER.PKT, as the output writes it.
#pragma once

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

// Every way the argument splits at a colon into a bundle and a member, both non-empty, leftmost
// colon first. Only the caller can tell which bundle part names an existing archive (a bundle path
// or a member name may hold colons of its own), so it takes the first candidate that does, after
// trying the whole argument as a file.
std::vector<MemberPath> member_path_candidates(std::string_view argument);

}  // namespace vornex
