// The whole run, from the command line to the exit.
#pragma once

[[noreturn]] void monitor_run(int argc, char** words);
