/*
 * Runs brennow with its default configuration, all arguments and the standard streams.
 */
#include <iostream>
#include <string>
#include <vector>

#include "brennow/brennow.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return corvane::brennow_main(corvane::default_brennow_config(), args, std::cout, std::cerr);
}
