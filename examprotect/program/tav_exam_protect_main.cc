/*
 * Passes the process arguments to CompanionMain and returns its exit code.
 */
#include "examprotect/companion_entry.h"

int main(int argc, char** argv) { return examprotect::CompanionMain(argc, argv); }
