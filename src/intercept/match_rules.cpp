// The walk over a table's rules and the evaluation of the fitting rule's operands,
// in portable C++ for the host build; the DOS build has it in assembly
// (platform/dos/match_rules.S). Without marks the marked walk is this walk.
#include "intercept/matcher.h"
#include "intercept/message_marks.h"

void match_rules(const rule* table) { match_rules_marked(table); }
