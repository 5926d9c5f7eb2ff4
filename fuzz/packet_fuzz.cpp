// Fuzz target: arbitrary bytes through the decoder and the classic report, redirected
// and on small in-memory screens with keys taken from the input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/redirected_output.h"
#include "console/video_writer.h"
#include "packet/packet_decoder.h"
#include "product/product_lookup.h"
#include "report/classic_report.h"
#include "platform/console_device.h"

namespace {

using namespace vornex;

// Keys come from the input; once the script is spent every wait gets N, which turns paging off
// so the walk always runs to its end.
class ScriptedConsole : public platform::ConsoleDevice {
 public:
  ScriptedConsole(int rows, int cols, const uint8_t* keys, size_t count)
      : ConsoleDevice(rows, cols) {
    keys_.assign(keys, keys + count);
  }
  void beep() override {}
  int read_key() override { return next_ < keys_.size() ? keys_[next_++] : 'N'; }
  bool key_waiting() override { return next_ < keys_.size(); }

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
};

enum Mode { TO_NULL, TO_FULL, SCREEN_80X25, SCREEN_5X20 };

char product_dir[] = "/tmp/vornex-fuzz-XXXXXX";

void remove_product_list() {
  std::string list = std::string(product_dir) + "/FTSCPROD.LST";
  ::unlink(list.c_str());
  ::rmdir(product_dir);
}

// A product list along PATH, so the header display reaches the list reader too; removed when
// the process ends.
void prepare_product_list() {
  static bool done = false;
  if (done) return;
  done = true;
  char* dir = product_dir;
  if (mkdtemp(dir) == nullptr) std::abort();
  std::atexit(remove_product_list);
  std::string list = std::string(dir) + "/FTSCPROD.LST";
  FILE* f = std::fopen(list.c_str(), "w");
  if (f == nullptr) std::abort();
  std::fputs(";A comment\r\n1A,Some Mailer\r\n0x1b Tosser\n-1 Everything\r\n", f);
  std::fclose(f);
  setenv("PATH", dir, 1);
}

FILE* report_sink(Mode mode) {
  static FILE* null_sink = std::fopen("/dev/null", "wb");
  static FILE* full_sink = [] {
    FILE* f = std::fopen("/dev/full", "wb");
    // A tiny buffer, so write errors (the skip result) come early and often.
    if (f != nullptr) std::setvbuf(f, nullptr, _IOFBF, 16);
    return f;
  }();
  FILE* f = mode == TO_FULL && full_sink != nullptr ? full_sink : null_sink;
  if (f == nullptr) std::abort();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0: mode (bits 0-1), nonstop (bit 2), a captured legend for help (bit 3).
  // Byte 1: how many key bytes follow; then the keys; then the packet file.
  if (size < 2) return 0;
  prepare_product_list();
  Mode mode = static_cast<Mode>(data[0] & 3);
  bool nonstop = (data[0] & 4) != 0;
  bool legend = (data[0] & 8) != 0;
  size_t key_count = data[1];
  if (size - 2 < key_count) key_count = size - 2;
  const uint8_t* keys = data + 2;
  std::vector<uint8_t> packet(data + 2 + key_count, data + size);

  ConsoleState& cs = console_state;
  cs = ConsoleState{};
  cs.nonstop = nonstop ? 1 : 0;
  ScriptedConsole screen(mode == SCREEN_5X20 ? 5 : 25, mode == SCREEN_5X20 ? 20 : 80, keys,
                         key_count);
  std::vector<uint8_t> saved_legend;
  if (mode == TO_NULL || mode == TO_FULL) {
    set_report_stream(report_sink(mode));
    cs.print = plain_print;
    cs.putch = plain_putch;
    cs.redirected = 1;
    platform::set_active_console(nullptr);
  } else {
    cs.print = vio_printf;
    cs.putch = vio_putch;
    platform::set_active_console(&screen);
    get_screen_mode();
    if (legend) {
      saved_legend.assign(static_cast<size_t>(cs.screen_rows) * cs.screen_cols * 2, 'L');
      cs.saved_legend = saved_legend.data();
    }
  }
  cs.cur_attr = ATTR_PKTINFO;

  {
    ProductList products;
    ClassicReport report(products);
    vornex::MemorySource source(packet.data(), packet.size());
    vornex::ByteReader reader(source);
    report.on_input_begin({"FUZZ.PKT", "FUZZ.PKT", std::nullopt, vornex::InputKind::packet, 2, false});
    vornex::decode_packet(reader, report);
  }
  if (cs.redirected != 0) std::fflush(report_stream());

  cs.saved_legend = nullptr;
  platform::set_active_console(nullptr);
  set_report_stream(nullptr);
  return 0;
}
