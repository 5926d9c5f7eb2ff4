// A test fixture that puts the console pair on an in-memory screen.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "console/console_state.h"
#include "console/video_writer.h"
#include "memory_console.h"
#include "platform/console_device.h"

namespace vornex {

class ConsoleTest : public ::testing::Test {
 protected:
  void use_screen(int rows, int cols) {
    screen = std::make_unique<MemoryConsole>(rows, cols);
    platform::set_active_console(screen.get());
    console_state = ConsoleState{};
    console_state.print = vio_printf;
    console_state.putch = vio_putch;
    get_screen_mode();
  }
  void SetUp() override { use_screen(25, 80); }
  // A captured legend of the screen's present size, every cell `ch` in `attr`.
  void capture_legend_of(uint8_t ch, uint8_t attr) {
    ConsoleState& cs = console_state;
    cs.legend_rows = static_cast<int16_t>(screen->rows());
    cs.legend_cols = static_cast<int16_t>(screen->cols());
    size_t n = static_cast<size_t>(cs.legend_rows) * cs.legend_cols * 2;
    cs.saved_legend = new uint8_t[n];
    for (size_t i = 0; i < n; i += 2) {
      cs.saved_legend[i] = ch;
      cs.saved_legend[i + 1] = attr;
    }
  }
  void TearDown() override {
    platform::set_active_console(nullptr);
    delete[] console_state.saved_legend;
    console_state = ConsoleState{};
  }

  std::unique_ptr<MemoryConsole> screen;
};

}  // namespace vornex
