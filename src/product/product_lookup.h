// Naming a product code from the product code list found along PATH.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

inline constexpr const char* PRODUCT_LIST_NAME = "FTSCPROD.LST";

// What became of the list: none along PATH, one that cannot be read, or one read.
enum class ProductListState { not_found, cannot_open, read };

// The product list as one run sees it: looked for along PATH and read at the first packet
// that needs it, then kept for the run. Data only: the report says what it finds.
class ProductList {
 public:
  // Looks for the list and reads it the first time.
  ProductListState state();
  // Where the list was found (when its state is not not_found).
  const std::string& path() const { return path_; }
  // The name of `code` ("???" for an entry without one); null for code 0, for a code the list
  // lacks, and when there is no list to read.
  const std::string* name(uint16_t code);

 private:
  struct Entry {
    uint16_t code;
    bool has_name;
    std::string name;  // CR and LF at its end removed
  };
  void load();

  bool loaded_ = false;
  ProductListState state_ = ProductListState::not_found;
  std::string path_;
  std::vector<Entry> entries_;  // in the list's order, comments left out
};

// An entry's text (all after the code and its separator) read as the fields of the list's CSV
// form, code,name,os,type,contact,netaddr,...: the name, OS and type. An entry without a comma
// is all name, and has neither OS nor type.
struct ProductFields {
  std::string_view name;
  std::optional<std::string_view> os, type;
};
ProductFields product_fields(std::string_view entry);

// Removes every CR and LF at the end of `text`, in place.
char* strip_crlf(char* text);

// One line of the list as the lookup reads it.
struct ProductLine {
  bool comment = false;
  uint16_t code = 0;     // the low 16 bits of the hexadecimal code
  bool has_name = false;  // false when the code runs to the end of the text read
  const char* name = nullptr;  // after the one separator character, not yet stripped
};
ProductLine parse_product_line(const char* line);

}  // namespace vornex
