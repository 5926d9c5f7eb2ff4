// The names mail bundles go by: one weekday per name, any last character.
#pragma once

#include <array>
#include <string_view>

namespace vornex {

// Patterns for the directory search, in the week's order from Monday.
inline constexpr std::array<std::string_view, 7> BUNDLE_NAME_PATTERNS{
    "*.MO?", "*.TU?", "*.WE?", "*.TH?", "*.FR?", "*.SA?", "*.SU?",
};

}  // namespace vornex
