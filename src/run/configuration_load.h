// Loading a run's configuration from the profile, before anything is hooked.
#pragma once

#include "config/rule_table.h"
#include "config/setup_list.h"
#include "intercept/hook_slots.h"
#include "run/command_line.h"

// The fold option, the setup list (or, for a setup text that is a number, `fallback`
// with that interrupt), the rule tables and the result tables of the profile; the
// profile is closed afterwards. Every error writes its message and ends the program.
// (Start-up code: the resident part leaves it behind.)
void load_configuration(const run_request& request, setup_entry* fallback, setup_entry** list,
                        rule* tables[hook_slot_count]);
