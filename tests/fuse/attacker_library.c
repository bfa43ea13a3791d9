// SPDX-License-Identifier: Apache-2.0
// The attacker's library in LoaderAttackTest: it says so on standard output
// as soon as it is loaded, before any of its functions is called.
#include <unistd.h>

__attribute__((constructor)) static void announce(void) {
  static const char message[] = "the attacker's code ran\n";
  if (write(STDOUT_FILENO, message, sizeof message - 1) < 0) {
    _exit(3);
  }
}
