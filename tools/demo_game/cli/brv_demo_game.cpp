// brv-demo-game DIR: writes the bundled demo game into DIR ("data.dat") with brv-host's input
// file for it ("input.txt"). Exit status 0 written, 1 a file could not be written, 2 usage.
#include <cstdio>
#include <exception>
#include <string>

#include "brenvoria/tools/demo_game.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).empty()) {
    std::fputs("usage: brv-demo-game DIR\n  writes the demo game and brv-host's input file into DIR\n", stderr);
    return 2;
  }
  try {
    brv::tools::write_demo_game(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brv-demo-game: %s\n", e.what());
    return 1;
  }
  std::printf("brv-demo-game: wrote %s/%s and %s/%s\n", argv[1], brv::tools::kDemoArchiveName, argv[1],
              brv::tools::kDemoInputName);
  return 0;
}
