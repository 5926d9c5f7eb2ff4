// Fuzz target: the product list line parser, and the lookup over a list written from the input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console_state.h"
#include "console/redirected_output.h"
#include "product/product_lookup.h"
#include "report/header_display.h"

namespace {

using namespace vornex;

constexpr size_t LINE_BUFFER = 132;  // as the lookup reads the list

char list_dir_name[] = "/tmp/vornex-fuzz-product-XXXXXX";

void remove_list_dir() {
  std::string list = std::string(list_dir_name) + "/FTSCPROD.LST";
  ::unlink(list.c_str());
  ::rmdir(list_dir_name);
}

// The list's directory, removed with what is in it when the process ends.
std::string list_dir() {
  static bool made = false;
  if (!made) {
    if (mkdtemp(list_dir_name) == nullptr) std::abort();
    std::atexit(remove_list_dir);
    made = true;
  }
  return list_dir_name;
}

// The parser must keep the name inside the text it was given.
void check_line(const char* line) {
  ProductLine parsed = parse_product_line(line);
  if (parsed.comment || !parsed.has_name) return;
  size_t length = std::strlen(line);
  if (parsed.name <= line || parsed.name > line + length) std::abort();
  char copy[LINE_BUFFER];
  std::memcpy(copy, parsed.name, std::strlen(parsed.name) + 1);
  strip_crlf(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes 0-1: product code, 2-3: revision (little-endian); the rest is the list.
  if (size < 4) return 0;
  uint16_t code = static_cast<uint16_t>(data[0] | data[1] << 8);
  uint16_t revision = static_cast<uint16_t>(data[2] | data[3] << 8);
  const char* list = reinterpret_cast<const char*>(data + 4);
  size_t list_size = size - 4;

  // The lines as the reader's fgets cuts them: at a line feed or after 131 characters.
  char line[LINE_BUFFER];
  size_t used = 0;
  for (size_t i = 0; i < list_size; ++i) {
    line[used++] = list[i];
    if (list[i] == '\n' || used == LINE_BUFFER - 1) {
      line[used] = 0;
      check_line(line);
      used = 0;
    }
  }
  if (used != 0) {
    line[used] = 0;
    check_line(line);
  }

  std::string path = list_dir() + "/FTSCPROD.LST";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (list_size != 0 && std::fwrite(list, 1, list_size, f) != list_size) std::abort();
  std::fclose(f);
  setenv("PATH", list_dir().c_str(), 1);

  static FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) std::abort();
  ConsoleState& cs = console_state;
  cs = ConsoleState{};
  cs.print = plain_print;
  cs.putch = plain_putch;
  cs.redirected = 1;
  set_report_stream(sink);
  ProductList products;
  show_product(products, code, revision);
  set_report_stream(nullptr);
  return 0;
}
