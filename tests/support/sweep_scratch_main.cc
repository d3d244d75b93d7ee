// Removes what test processes that have ended left behind (see
// sweepEndedScratch): run after the tests, it takes what a test killed by
// its time limit could not remove itself. Prints what it removed; exits 1
// when something could not be removed.

#include <cstdio>

#include "tests/support/scratch.h"

int main() {
  int status = 0;
  for (const std::string& line : vortling::sweepEndedScratch()) {
    std::printf("%s\n", line.c_str());
    if (line.rfind("left: ", 0) == 0) status = 1;
  }
  return status;
}
