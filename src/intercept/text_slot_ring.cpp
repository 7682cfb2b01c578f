// The ring's storage, in a file of its own so that the DOS build can place it by
// name (it shares the deepest part of the program stack there).
#include "intercept/text_slots.h"

char text_slot_ring[text_slot_count][text_slot_size];
