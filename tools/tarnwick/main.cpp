/*
 * Entry point: runs tarnwick on the standard output and error streams.
 */
#include <iostream>

#include "tarnwick/tarnwick.h"

int main() { return corvane::tarnwick_main(std::cout, std::cerr); }
