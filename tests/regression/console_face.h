// The classic report on an in-memory console with scripted keys, run in a child process.
#pragma once

#include <string>
#include <vector>

namespace vornex {

struct FaceScript {
  const char* name;
  bool nonstop;  // -N as the first argument
  int rows, cols;
  std::vector<int> keys;  // typed ahead: the key test sees them waiting
  int fallback;           // the answer to every wait once `keys` are used up
};

struct FaceInput {
  std::string name;
  std::string dir;     // the run's working directory
  std::string file;    // the one argument after -N, or "" for the default patterns
  std::string packet;  // the bytes of dir/C.PKT for generated cases
};

struct FaceResult {
  std::string record;  // every wait's cells, the keys used, the final cells, as text
  int status = -1;     // exit status, or -1 after a signal
};

const std::vector<FaceScript>& face_scripts();

// `product_dir` is put on PATH for the product list.
FaceResult run_console_face(const FaceScript& script, const FaceInput& input, const std::string& product_dir);

}  // namespace vornex
