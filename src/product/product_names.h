// Product names for the views: the product list read once, on first use, and kept for the run.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class ProductNames {
 public:
  // The name the classic report would show for `code`; null when the list has none for it,
  // when it cannot be read, or for code 0.
  const std::string* find(uint16_t code);

 private:
  void load();

  bool loaded_ = false;
  std::unordered_map<uint16_t, std::string> names_;
};
