// Splitting and joining BUNDLE:MEMBER names.
#include "archive/member_path.h"

namespace vornex {

std::string format_member_path(std::string_view bundle, std::string_view member) {
  std::string path;
  path.reserve(bundle.size() + 1 + member.size());
  path.append(bundle).append(1, ':').append(member);
  return path;
}

std::vector<MemberPath> member_path_candidates(std::string_view argument) {
  std::vector<MemberPath> candidates;
  for (size_t colon = argument.find(':'); colon != std::string_view::npos;
       colon = argument.find(':', colon + 1)) {
    if (colon == 0 || colon + 1 == argument.size()) continue;
    candidates.push_back({argument.substr(0, colon), argument.substr(colon + 1)});
  }
  return candidates;
}

}  // namespace vornex
