// The one INT 21h of the text streams.
#include "platform/dos/dos_streams.h"

// INT 21h for the handle functions, which take AX BX CX DX with DS:DX on our data
// and give back AX and the carry. The log file is opened, written and closed at
// every message, so this path stays short; EBP, DS and ES are kept across the
// call, and every other 32-bit register counts as changed, whatever DOS and the
// resident programs before it do with their high halves. True when carry is clear.
bool handle_call(uint16_t function, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t* ax) {
    bool failed;
    asm volatile("pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\tint $0x21\n\tpopw %%es\n\tpopw %%ds\n\tpopl %%ebp"
                 : "+a"(function), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(failed)
                 :
                 : "esi", "edi", "memory");
    *ax = function;
    return !failed;
}
