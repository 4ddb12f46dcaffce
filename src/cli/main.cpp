#include <cstdio>

#include "Version.h"

int main() {
  std::printf("roriroz-cli %s\n", RORIROZ_VERSION);
  return 0;
}
