# The interception entries of the eight hook slots.
#
# An entry completes the register frame on the interrupted program's stack
# (AX CX DX BX SP BP SI DI DS ES after the processor's FLAGS CS IP: 26 bytes, and
# nothing more), and unless pass_through is set, or the call can fit no rule while
# nothing is held, it copies the frame into the snapshot, runs hook_examine on the
# interception stack, and comes back. Either way it chains to the slot's previous
# vector with every register and the stack as the interrupted program left them:
# the frame's CX and AX words are exchanged for the previous vector's offset and
# segment, the frame is popped, and a far return jumps there with IP CS FLAGS on
# top of the stack.
.code16
.section .text,"ax"

.set FRAME_CX, 16
.set FRAME_AX, 18
.set FRAME_WORDS, 13
.set FIRST_BYTE_SET_SHIFT, 5   # 32 bytes a slot
.set SNAPSHOT_SS, 26

# Each slot's entry is a block of its own at the start of a paragraph, and the
# vector is that paragraph:0000. Programs look for a driver by the 8 bytes at
# offset 0Ah of the vector's segment (INT 67h: "EMMXXXX0"), so the block carries
# a copy of the previous handler's bytes there, put in when the hook is installed
# (interception.cpp), together with the code segment for the far jump.
.set ENTRY_BLOCK_BYTES, 32
.set ENTRY_NAME, 0x0A
.set ENTRY_JUMP_SEGMENT, 0x1A

.macro entry slot
.balign 16
.globl hook_entry_\slot
hook_entry_\slot:
    pushw %ax
    pushw %cx
    pushw %dx
    pushw %bx
    pushw %sp
    pushw %bp
    pushw %si
    pushw %di
    jmp 1f
    .ascii "        "                   # ENTRY_NAME: the previous handler's 8 bytes
1:  pushw %ds
    pushw %es
    movw $\slot, %bx
    ljmp $0, $common_entry              # ENTRY_JUMP_SEGMENT: our code segment
.balign 16
.endm

.section .text.hook_entries,"ax"
.balign 16
    entry 0
    entry 1
    entry 2
    entry 3
    entry 4
    entry 5
    entry 6
    entry 7

.section .text,"ax"
.globl hook_entry_table
hook_entry_table:
    .word hook_entry_0, hook_entry_1, hook_entry_2, hook_entry_3
    .word hook_entry_4, hook_entry_5, hook_entry_6, hook_entry_7

common_entry:
    movw %cs:dgroup_segment, %ds
    cld
    cmpw $0, pass_through
    jne chain_to_previous

    # With nothing held, a call whose AH no rule of the slot accepts would only
    # run the empty-format flush, which then does nothing: chain at once, with
    # interrupts still disabled and nothing copied.
    cmpb $0, pending_buffer
    jne examine
    movw %bx, %si
    shlw $FIRST_BYTE_SET_SHIFT, %si
    movzbw %ah, %di
    btw %di, hook_first_bytes(%si)
    jnc chain_to_previous

examine:
    movw $1, pass_through
    movw %bx, hook_current_slot

    # The frame into the snapshot.
    movw %ds, %ax
    movw %ax, %es
    movw %sp, %si
    movw $snapshot, %di
    movw $FRAME_WORDS, %cx
    rep movsw %ss:(%si), %es:(%di)

    # Onto the interception stack; compiled code wants DS = ES = SS and the
    # high halves of ESP and EBP zero. The compiled code is free to change the
    # 32-bit registers and FS (the memory reads load it), so the interrupted
    # program's 32-bit registers, FS and GS are kept on this stack meanwhile.
    cli
    movw %ss, saved_stack_ss
    movl %esp, saved_stack_esp      # all 32 bits: the high half is the program's too
    movw interception_stack_segment, %ss
    movw interception_stack_offset, %sp
    sti
    pushal
    pushw %fs
    pushw %gs
    movzwl %sp, %esp
    xorl %ebp, %ebp
    movw saved_stack_ss, %ax
    movw %ax, snapshot+SNAPSHOT_SS
    calll hook_examine
    popw %gs
    popw %fs
    popal

    # Back on the interrupted program's stack, interrupts stay off until the
    # previous handler runs: an interrupt taken here would use that stack beyond
    # the frame, where a program that called with interrupts off expects none.
    cli
    movw saved_stack_ss, %ss
    movl saved_stack_esp, %esp

    # The snapshot words back into the frame (they are unchanged).
    movw %ss, %ax
    movw %ax, %es
    movw $snapshot, %si
    movw %sp, %di
    movw $FRAME_WORDS, %cx
    cld
    rep movsw
    movw %ds, %ax
    movw %ax, %es
    movw hook_current_slot, %bx
    movw $0, pass_through

chain_to_previous:
    cli
    shlw $2, %bx
    movw %sp, %bp
    movw hook_previous_vectors(%bx), %cx
    movw hook_previous_vectors+2(%bx), %ax
    xchgw %cx, FRAME_CX(%bp)
    xchgw %ax, FRAME_AX(%bp)
    popw %es
    popw %ds
    popw %di
    popw %si
    popw %bp
    popw %bx            # the saved SP word is dropped
    popw %bx
    popw %dx
    lret

.section .data
.globl interception_stack_offset, interception_stack_segment
.balign 2
interception_stack_offset: .word 0
interception_stack_segment: .word 0
saved_stack_ss: .word 0
saved_stack_esp: .long 0
