# The interception entries of the eight hook slots.
#
# An entry completes the register frame on the interrupted program's stack
# (AX CX DX BX SP BP SI DI DS ES after the processor's FLAGS CS IP: 26 bytes, and
# nothing more), and unless pass_through is set, or the call can fit no rule while
# nothing is held, it copies the frame into the snapshot, runs hook_examine on the
# interception stack, and comes back. Then it chains to the slot's previous
# vector with every register and the stack as the interrupted program left them:
# the frame's CX and AX words are exchanged for the previous vector's offset and
# segment, the frame is popped, and a far return jumps there with IP CS FLAGS on
# top of the stack. A call whose result is to be logged (hook_examine says so) is
# passed on with a call instead, and comes back through call_returned, which
# logs the result the same way and returns to the program (see below).
.code16
.section .text,"ax"

.set FRAME_WORDS, 13
.set FIRST_BYTE_SET_SHIFT, 5   # 32 bytes a slot
.set SNAPSHOT_SS, 26
.set chain_call, 0
.set xms_chain_call, 3
.set xms_call_through, 4

.include "entry_frame.inc"

# Each slot's entry is a block of its own at the start of a paragraph, and the
# vector is that paragraph:0000. Programs look for a driver by the 8 bytes at
# offset 0Ah of the vector's segment (INT 67h: "EMMXXXX0"), so the block carries
# a copy of the previous handler's bytes there, put in when the hook is installed
# (interception.cpp), together with the code segment for the far jump.
.set ENTRY_BLOCK_BYTES, 32
.set ENTRY_NAME, 0x0A
.set ENTRY_JUMP_SEGMENT, 0x1A

# With nothing held, a call whose AH no rule of the slot in BX accepts would only
# run the empty-format flush, which then does nothing: it goes to `chain` at once,
# with interrupts still disabled and nothing copied.
.macro chain_when_no_rule_fits chain
    cmpb $0, pending_buffer
    jne 1f
    movw %bx, %si
    shlw $FIRST_BYTE_SET_SHIFT, %si
    movzbw %ah, %di
    btw %di, hook_first_bytes(%si)
    jnc \chain
1:
.endm

.macro entry slot
.balign 16
.globl hook_entry_\slot
hook_entry_\slot:
    push_frame_registers
    jmp 1f
    .ascii "        "                   # ENTRY_NAME: the previous handler's 8 bytes
1:  push_frame_segments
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
    chain_when_no_rule_fits chain_to_previous

examine:
    movw $1, pass_through
    movw %bx, hook_current_slot
    movw $hook_examine, %dx
    call run_on_interception_stack
    cmpw $chain_call, hook_handing
    jne pass_on_with_call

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
    pop_frame_to_dx
    lret

# Copies the register frame, just above the return address, into the snapshot,
# runs the compiled function at DX on the interception stack, and comes back on
# the interrupted program's stack with interrupts disabled. DS is the monitor's.
.globl run_on_interception_stack
run_on_interception_stack:
    movw %ds, %ax
    movw %ax, %es
    movw %sp, %si
    addw $2, %si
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
    movzwl %dx, %edx
    calll *%edx
    popw %gs
    popw %fs
    popal

    # Back on the interrupted program's stack, interrupts stay off until the
    # previous handler runs: an interrupt taken here would use that stack beyond
    # the frame, where a program that called with interrupts off expects none.
    cli
    movw saved_stack_ss, %ss
    movl saved_stack_esp, %esp
    ret

# What follows is only reached for calls with result rules: it lies in the part
# of the resident code that a run without them leaves behind.
.section .result_text,"ax"

# A call whose result is logged goes to the previous handler by a call: below
# the caller's IP CS FLAGS (at SP0 - 6, SP0 being the caller's SP) come a frame
# of the caller's flags and the return address of call_returned (6 bytes), then
# the previous vector for a far return and the registers, all taken from the
# snapshot and popped, so that the handler starts with every register as the
# caller left it and 6 bytes more of its stack in use than a chained call:
#   SP0-8 FLAGS, -10 CS, -12 IP of the return, -14 and -16 the previous vector,
#   -18 AX, -20 CX, -22 DX, -24 BX, -26 BP, -28 SI, -30 DI, -32 DS, -34 ES.
# BP is SP0 - 26, the top of the entry's frame. Interrupts are disabled.
.set THROUGH_FLAGS, 18
.set THROUGH_CS, 16
.set THROUGH_IP, 14
.set THROUGH_SEGMENT, 12
.set THROUGH_OFFSET, 10
.set THROUGH_REGISTERS, -8       # ES, the first popped
.set SNAPSHOT_ES, 0
.set SNAPSHOT_DS, 2
.set SNAPSHOT_DI, 4
.set SNAPSHOT_SI, 6
.set SNAPSHOT_BP, 8
.set SNAPSHOT_BX, 12
.set SNAPSHOT_DX, 14
.set SNAPSHOT_CX, 16
.set SNAPSHOT_AX, 18
.set SNAPSHOT_FLAGS, 24
.set CALL_THROUGH_FLAGS_LEFT, 2

pass_on_with_call:
    cmpw $xms_chain_call, hook_handing
    je xms_chain_examined
    movw %sp, %bp
    movw hook_current_slot, %bx
    shlw $2, %bx
    movw snapshot+SNAPSHOT_FLAGS, %ax
    movw %ax, THROUGH_FLAGS(%bp)
    movw %cs, THROUGH_CS(%bp)
    movw $call_returned, THROUGH_IP(%bp)
    cmpw $CALL_THROUGH_FLAGS_LEFT, hook_handing
    jne 1f
    movw $call_returned_flags_left, THROUGH_IP(%bp)
1:  movw hook_previous_vectors+2(%bx), %ax
    movw %ax, THROUGH_SEGMENT(%bp)
    movw hook_previous_vectors(%bx), %ax
    movw %ax, THROUGH_OFFSET(%bp)
    # The XMS driver is reached by an interrupt return that sets the caller's
    # flags, and comes back with a far return: the flags go below the return
    # address, SP0-12 FLAGS, -10 IP, -8 CS of call_returned.
    cmpw $xms_call_through, hook_handing
    jne 2f
    movw THROUGH_FLAGS(%bp), %ax
    movw %ax, THROUGH_IP(%bp)
    movw $call_returned, THROUGH_CS(%bp)
    movw %cs, THROUGH_FLAGS(%bp)
    # SP goes down first: a trap or an NMI, which CLI does not hold back, pushes
    # its frame below SP, never over the registers copied here.
2:  leaw THROUGH_REGISTERS(%bp), %sp
    movw $snapshot, %si
    leaw THROUGH_REGISTERS(%bp), %di
    movw %ss, %ax
    movw %ax, %es
    movsw                           # ES
    movsw                           # DS
    movsw                           # DI
    movsw                           # SI
    movsw                           # BP
    addw $2, %si                    # not SP
    movsw                           # BX
    movsw                           # DX
    movsw                           # CX
    movsw                           # AX
    movw $0, pass_through
    cmpw $xms_call_through, hook_handing   # the pops and jumps keep its flags
    popw %es
    popw %ds
    popw %di
    popw %si
    popw %bp
    popw %bx
    popw %dx
    popw %cx
    popw %ax
    je 3f
    lret
3:  iret

# The previous handler returns here with an interrupt return or a far return
# that drops the flags: SP0 - 6 holds the caller's IP CS FLAGS, and the flags
# register what the handler returned. They replace the caller's flags in that
# frame, which then is an interrupt's frame as the entry finds it.
call_returned:
    pushfw
    cli
    pushw %bp
    movw %sp, %bp
    pushw %ax
    movw 2(%bp), %ax                # the returned flags
    movw %ax, 8(%bp)                # over the caller's at SP0 - 2
    popw %ax
    popw %bp
    addw $2, %sp                    # (interrupts stay disabled)
    push_frame
    xorw %bx, %bx
    jmp returned

# INT 25h and 26h return with a far return and leave the flags word that their
# INT pushed on the stack, here at SP0 - 8, for the caller to take off: the
# caller must find it at SP0 - 2 after its INT. It goes there, IP and CS move
# down over its place, and the returned flags go between them and it:
# SP0-8 IP, -6 CS, -4 the returned flags, -2 the flags word left.
call_returned_flags_left:
    pushfw
    cli
    pushw %bp
    movw %sp, %bp
    pushw %ax
    movw 4(%bp), %ax                # the flags word left
    movw %ax, 10(%bp)
    movw 6(%bp), %ax                # IP
    movw %ax, 4(%bp)
    movw 8(%bp), %ax                # CS
    movw %ax, 6(%bp)
    movw 2(%bp), %ax                # the returned flags
    movw %ax, 8(%bp)
    popw %ax
    popw %bp
    addw $2, %sp
    push_frame
    movw $1, %bx

# The register frame as the entry makes it, with the returned registers and
# flags: the result is logged from them on the interception stack, and the
# interrupt return gives the caller every register and flag unchanged.
returned:
    movw %cs:dgroup_segment, %ds
    cld
    cmpw $0, pass_through
    jne 1f
    movw $1, pass_through
    movw %bx, hook_flags_left
    movw $hook_returned, %dx
    call run_on_interception_stack
    movw $0, pass_through
1:  pop_frame_to_dx
    popw %cx
    popw %ax
    iret

# The XMS driver's entry that programs get from INT 2Fh 4310h while the driver's
# calls are watched. It starts as a driver's entry does, with a short jump and
# three NOPs, which a program that hooks the driver replaces with a far jump
# (Ralf Brown's Interrupt List, INT 2Fh 4310h). The far call's IP CS and the flags
# are made an interrupt's IP CS FLAGS in the same 6 bytes (SP0 - 6, SP0 being the
# caller's SP before its call), so that the frame, the examination and the
# return (an interrupt return: IP CS and the driver's flags, SP0 again) are the
# interrupt entries' own.
.balign 16
.globl xms_entry
xms_entry:
    jmp 1f
    nop
    nop
    nop
1:  pushfw
    cli
    pushw %bp
    movw %sp, %bp
    pushw %ax
    movw 2(%bp), %ax                # FLAGS IP CS become IP CS FLAGS
    xchgw %ax, 6(%bp)
    xchgw %ax, 4(%bp)
    movw %ax, 2(%bp)
    popw %ax
    popw %bp
    push_frame
    movw %cs:dgroup_segment, %ds
    cld
    cmpw $0, pass_through
    jne xms_chain
    movw xms_slot, %bx
    chain_when_no_rule_fits xms_chain
    jmp examine

xms_chain_examined:
    movw $0, pass_through

# To the driver with every register and the caller's flags, and the caller's IP CS
# on top of the stack, where its far call put them (SP0 - 4): the frame's IP CS
# FLAGS become FLAGS IP CS, the driver's address goes into the frame's CX and AX
# words, and an interrupt return jumps there.
xms_chain:
    cli
    movw %sp, %bp
    movw FRAME_IP(%bp), %ax
    movw FRAME_CS(%bp), %cx
    xchgw %cx, FRAME_FLAGS(%bp)
    movw %ax, FRAME_CS(%bp)
    movw %cx, FRAME_IP(%bp)
    movw xms_driver, %cx
    movw xms_driver+2, %ax
    xchgw %cx, FRAME_CX(%bp)
    xchgw %ax, FRAME_AX(%bp)
    pop_frame_to_dx
    iret

.section .data
.globl interception_stack_offset, interception_stack_segment
.balign 2
interception_stack_offset: .word 0
interception_stack_segment: .word 0
saved_stack_ss: .word 0
saved_stack_esp: .long 0
