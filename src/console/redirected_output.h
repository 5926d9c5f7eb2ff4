// The plain output pair used when standard output is not the console.
#pragma once

#include <cstdint>
#include <cstdio>

// Where the plain pair writes; standard output unless a test points it elsewhere.
void set_report_stream(FILE* stream);
FILE* report_stream();

int16_t plain_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t plain_putch(int character);

// The errno of the first failed write to the report stream, or 0.
int report_write_error();
// Flushes the report stream, remembering a failure like any other write.
void flush_report();
