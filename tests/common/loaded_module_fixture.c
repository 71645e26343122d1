/* A module the loaded-modules test opens and closes: it holds a global that points at memory it
   allocated, as the plugins of system libraries do. */
#include <stdlib.h>

static void* kept;

/* Allocates the memory the global holds when `allocate` is set; 1 when it holds some. */
int tav_test_module_touch(int allocate) {
    if (allocate && !kept) kept = malloc(64);
    return kept != NULL;
}
