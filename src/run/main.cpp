/*
 * Hands the command line to monitor_run, which does not return.
 */
#include "platform/platform.h"
#include "run/monitor_run.h"

int program_main(int argc, char** argv) { monitor_run(argc, argv); }
