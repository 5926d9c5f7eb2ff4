// Reading the product list once, line by line as the report reads it, first entry of a code winning.
#include "product/product_names.h"

#include <cstdio>
#include <optional>

#include "platform/regular_file.h"
#include "product/product_lookup.h"

namespace {

// The report reads the list in pieces of this size; a longer line is read on as another line.
constexpr int LINE_BUFFER = 132;

}  // namespace

void ProductNames::load() {
  loaded_ = true;
  std::optional<std::string> path = search_path(PRODUCT_LIST_NAME);
  if (!path) return;
  FILE* list = platform::open_regular_file(path->c_str());
  if (list == nullptr) return;
  char line[LINE_BUFFER];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    ProductLine parsed = parse_product_line(line);
    if (parsed.comment || names_.count(parsed.code) != 0) continue;
    names_.emplace(parsed.code, parsed.has_name ? strip_crlf(const_cast<char*>(parsed.name)) : "???");
  }
  std::fclose(list);
}

const std::string* ProductNames::find(uint16_t code) {
  if (code == 0) return nullptr;
  if (!loaded_) load();
  auto found = names_.find(code);
  return found == names_.end() ? nullptr : &found->second;
}
