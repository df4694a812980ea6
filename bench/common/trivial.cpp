// The reference of the start-up row: a C++ program that starts, writes one line through the standard
// library's streams and ends, so that it pays for the same loader and library start-up as any C++
// program.
#include <iostream>

int main() {
  std::cout << "started" << std::endl;
  return 0;
}
