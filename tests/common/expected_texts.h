// The program's fixed texts as the tests expect them, with LF line ends.
#pragma once

// The help: its first line, then the body from the empty line after it.
inline constexpr char expected_help_first_line[] = "mirvex 1.2  Copyright (C) 2026 The mirvex developers\n";
inline constexpr char expected_help_body[] =
    "\n"
    "Monitor interrupts while running a program.\n"
    "\n"
    "Usage: mirvex [-setup] logfile command [parameters]\n"
    "\n"
    "In the section [mirvex.setup] in the file mirvex.ini, is a list of\n"
    "interrupts to be monitored, and the names of the sections in which the\n"
    "logging texts for that interrupt are found. If setup is not specified,\n"
    "mirvex looks in the section [mirvex.default] instead.\n"
    "\n"
    "Logfile is the name of the file the loggings must be written to.\n"
    "\n"
    "Command is the program to run.\n"
    "\n"
    "Parameters are the optional parameters for command.\n"
    "\n"
    "SET MIRVEX_STOP=seconds (or a file name, or both) stops a program that\n"
    "never ends, at its next DOS call.\n";

inline constexpr char expected_usage_line[] = "Usage: mirvex [-setup] logfile command [parameters]\n";

// What a processor before the 80386 gets, on standard error.
inline constexpr char expected_old_processor_line[] = "mirvex: This program needs an 80386 or later processor\n";
