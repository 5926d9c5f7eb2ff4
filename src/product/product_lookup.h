// Naming a product code from the product code list found along PATH.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* PRODUCT_LIST_NAME = "FTSCPROD.LST";

// Prints the product line of a packet header.
void show_product(uint16_t code, uint16_t revision);

// The first path along PATH that exists for `name`; `name` itself when PATH is not set.
std::optional<std::string> search_path(const char* name);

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
