# The INT 21h entry of the stop of a run (run/run_stop.cpp).
#
# On top of every hook, it sees each INT 21h call first. While the monitor's own
# code runs (pass_through set) it chains at once; otherwise, when the BIOS tick
# count has moved on by STOP_CHECK_TICKS since the last check, or a stop is
# decided already, it completes the register frame as the hook entries do and
# runs stop_check on the interception stack. When that says to end the calling
# process, the call becomes INT 21h 4C7Fh and goes to DOS's own INT 21h, past
# every hook: the program's frame (IP CS FLAGS) is on the stack as for its own
# call, and DOS ends the process as if it had asked for it. Else the call goes on
# to the vector below with every register as it came.
.code16
.section .text,"ax"

.set STOP_CHECK_TICKS, 9        # run_stop.h: stop_check_ticks

.include "entry_frame.inc"
.set STOP_EXIT_AX, 0x4C7F

.globl stop_entry_21, stop_chained_vector, stop_dos_vector

stop_entry_21:
    pushw %ds
    pushw %ax
    movw %cs:dgroup_segment, %ds
    cmpw $0, pass_through
    jne 2f
    cmpb $0, stop_decided
    jne 1f
    pushw %ds
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x6C, %ax
    popw %ds
    subw stop_checked_at, %ax
    cmpw $STOP_CHECK_TICKS, %ax
    jae 1f

    # Chained at once: the two words pushed become the vector below, for a far
    # return that leaves the program's IP CS FLAGS on top.
2:  pushw %bp
    movw %sp, %bp
    movw stop_chained_vector, %ax
    xchgw %ax, 2(%bp)               # the program's AX out, the offset in
    pushw %ax
    movw stop_chained_vector+2, %ax
    xchgw %ax, 4(%bp)               # the program's DS out, the segment in
    movw %ax, %ds
    popw %ax
    popw %bp
    lret

1:  popw %ax
    popw %ds
    push_frame
    movw %cs:dgroup_segment, %ds
    cld
    movw $1, pass_through
    movw $stop_check, %dx
    call run_on_interception_stack
    movw $0, pass_through

    # On to the vector below, or to DOS itself with the terminate in AX; the
    # frame's CX and AX words are exchanged for the vector, as the hook entries do.
    movw %sp, %bp
    movw $stop_chained_vector, %bx
    cmpb $0, stop_now
    je 3f
    movw $stop_dos_vector, %bx
3:  movw (%bx), %cx
    movw 2(%bx), %ax
    xchgw %cx, FRAME_CX(%bp)
    xchgw %ax, FRAME_AX(%bp)
    cmpb $0, stop_now
    je 4f
    movw $STOP_EXIT_AX, %ax
4:  pop_frame_to_dx
    lret

.section .data
.balign 2
stop_chained_vector: .word 0, 0    # far addresses (offset, segment), set by stop_entry()
stop_dos_vector: .word 0, 0

.section .text,"ax"

# read_vector_table(table) and write_vector_table(table): the 1024 bytes at 0:0
# copied to or from the table at DS:AX (the first argument, in EAX), with
# interrupts disabled; a read enables them again.
.globl read_vector_table, write_vector_table
read_vector_table:
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movw %ds, %cx
    movw %cx, %es
    movw %ax, %di
    xorw %si, %si
    movw %si, %ds
    cli
    call copy_vectors
    sti
    jmp 1f
write_vector_table:
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movw %ax, %si
    xorw %di, %di
    movw %di, %es
    cli
    call copy_vectors
1:  popw %es
    popw %ds
    popl %edi
    popl %esi
    retl

copy_vectors:
    cld
    movw $512, %cx
    rep movsw
    ret
