// A test fixture that puts the console pair on an in-memory screen.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "console/console_state.h"
#include "console/video_writer.h"
#include "memory_console.h"
#include "report/message_recap.h"
#include "report/message_walker.h"
#include "platform/console_device.h"

class ConsoleTest : public ::testing::Test {
 protected:
  void use_screen(int rows, int cols) {
    screen = std::make_unique<MemoryConsole>(rows, cols);
    platform::set_active_console(screen.get());
    console_state = ConsoleState{};
    console_state.print = vio_printf;
    console_state.putch = vio_putch;
    get_screen_mode();
    message_recap = MessageRecap{};
    msgs_in_packet = 0;
    msgs_total = 0;
  }
  void SetUp() override { use_screen(25, 80); }
  void TearDown() override {
    platform::set_active_console(nullptr);
    delete[] console_state.saved_legend;
    console_state = ConsoleState{};
  }

  std::unique_ptr<MemoryConsole> screen;
};
