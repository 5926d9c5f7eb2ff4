// The plain output pair used when standard output is not the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where the plain pair writes; standard output unless a test points it elsewhere.
void set_report_stream(FILE* stream);
FILE* report_stream();

int16_t plain_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t plain_putch(int character);
// What `count` calls of plain_putch would write, in one go; returns how many of the bytes
// went out before a write failed (all of them when none did), the failure remembered alike.
size_t plain_write(const char* bytes, size_t count);

// The errno of the first failed write to the report stream, or 0.
int report_write_error();
// Flushes the report stream, remembering a failure like any other write.
void flush_report();
