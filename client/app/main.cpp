/*
 * Passes the command line to app_main and returns its result as the exit code.
 */
#include "app/run_modes.h"

int main(int argc, char** argv) { return quillane::app_main(argc, argv); }
