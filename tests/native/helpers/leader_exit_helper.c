// SPDX-License-Identifier: Apache-2.0
/* A process whose main thread ends first: main starts a thread that waits
 * for end of file on stdin, prints the process id, and leaves with
 * pthread_exit. The process lives on in that thread until stdin closes; that
 * thread then ends the whole process, so that no helper thread of a runtime
 * (ThreadSanitizer keeps one) can keep it alive. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void *waitForEndOfInput(void *unused) {
    char c;
    (void)unused;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    exit(0);
}

int main(void) {
    pthread_t worker;
    if (pthread_create(&worker, NULL, waitForEndOfInput, NULL) != 0) {
        return 1;
    }
    printf("%d\n", (int)getpid());
    fflush(stdout);
    pthread_exit(NULL);
}
