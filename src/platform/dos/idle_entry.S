# The idle points: moments at which the monitor may call DOS while the program
# makes no INT 21h call of its own (see install_idle_points in platform.h).
#
# - The timer (INT 08h): once the previous handler has run (the BIOS's, which ends
#   the interrupt at the controller, so that the disk's own interrupt can come),
#   when DOS may be called: its InDOS and critical-error flags both 0, no BIOS
#   disk call in progress (INT 13h, counted below) and the monitor not inside its
#   own work (pass_through).
# - The BIOS disk service (INT 13h): its calls in progress are counted.
# - DOS's idle interrupt (INT 28h), which DOS calls while a character input
#   function waits: there any INT 21h function above 0Ch may be called, with InDOS
#   normally 1 (more: DOS is truly busy; Ralf Brown's Interrupt List, INT 28h).
#
# At either point the work given (idle_at_rest: the stop's check, or 0) runs
# first, told which point it is, while the log sink reads InDOS from a byte of 0,
# so that its messages are written; when it says it wrote, the kept log file is
# committed at once. Else the file is committed when bytes written to it are not
# and the last commit is COMMIT_TICKS old. The work runs on the interception
# stack with pass_through set, so that every hook passes its DOS calls through
# and no tick starts it again meanwhile.
.code16
.section .text,"ax"

.set COMMIT_TICKS, 18               # log_file.S: about a second

.globl idle_entry_08, idle_entry_13, idle_entry_28
.globl idle_previous_08, idle_previous_13, idle_previous_28

# The previous handlers and the count of disk calls live in the code segment:
# the INT 13h entry must reach them with every register as its caller left it.
.balign 4
idle_previous_08: .word 0, 0        # far addresses (offset, segment)
idle_previous_13: .word 0, 0
idle_previous_28: .word 0, 0
disk_calls: .byte 0

idle_entry_13:
    incb %cs:disk_calls
    pushfw
    lcall *%cs:idle_previous_13
    pushfw
    decb %cs:disk_calls
    popfw
    lret $2                         # the returned flags stay

# The registers that an entry uses saved, and DS ours; then, when there is work to
# do and the monitor is at rest, DOS's flags in AX (see dos_flags); else to 9f,
# where the entry's restore_idle_registers comes.
.macro save_and_look
    pushw %ds
    pushw %ax
    pushw %dx
    movw %cs:dgroup_segment, %ds
    call work_to_do
    jc 9f
    call dos_flags
.endm
.macro restore_idle_registers
    popw %dx
    popw %ax
    popw %ds
.endm

idle_entry_08:
    pushfw
    lcall *%cs:idle_previous_08     # comes back with interrupts disabled
    save_and_look
    testw %ax, %ax
    jnz 9f                          # DOS is busy
    movb $0, %dh                    # the work's argument: from the timer
    movw idle_at_rest, %ax
    call idle_work
9:  restore_idle_registers
    iret

idle_entry_28:
    save_and_look
    testb %ah, %ah
    jnz 9f                          # a critical error is being handled
    cmpb $1, %al
    ja 9f                           # DOS is truly busy
    movb %al, %dh                   # the work's argument: DOS waits (a program's own
                                    # INT 28h, InDOS 0, counts as the timer's point)
    movw idle_at_rest, %ax
    call idle_work
9:  restore_idle_registers
    ljmp *%cs:idle_previous_28

# CF clear when there is work (DL: non-zero for the commit) and the monitor is at
# rest: not at work itself, no disk call in progress. Changes AX.
work_to_do:
    call commit_due
    setnc %dl
    cmpl $0, idle_at_rest
    jne 1f
    testb %dl, %dl
    jz 2f                           # nothing to do
1:  cmpw $0, pass_through
    jne 2f
    cmpb $0, %cs:disk_calls
    jne 2f
    clc
    ret
2:  stc
    ret

# CF clear when a commit is due: bytes written since the last commit, which is a
# second old. Changes AX.
commit_due:
    cmpb $0, log_uncommitted
    je 1f
    pushw %ds
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x6C, %ax
    popw %ds
    subw log_last_commit, %ax
    cmpw $COMMIT_TICKS, %ax         # CF set while younger
    ret
1:  stc
    ret

# AL: DOS's InDOS byte, AH: its critical-error byte.
dos_flags:
    pushw %bx
    pushw %es
    lesw critical_error_flag, %bx
    movb %es:(%bx), %ah
    lesw indos_flag, %bx
    movb %es:(%bx), %al
    popw %es
    popw %bx
    ret

# AX: the compiled work to run first (bool (bool at_dos_idle), 0: none), DH its
# argument; DL: non-zero for the commit. DS ours, interrupts disabled; keeps
# every register.
idle_work:
    movw $1, pass_through
    movw %ss, idle_saved_ss
    movl %esp, idle_saved_esp
    movw interception_stack_segment, %ss
    movw interception_stack_offset, %sp
    sti
    pushal
    pushw %es
    pushw %fs
    pushw %gs
    movzwl %sp, %esp
    xorl %ebp, %ebp
    pushw %ds
    popw %es
    cld
    movb %dl, %bl                   # kept by compiled code
    testw %ax, %ax
    jz 1f
    pushl indos_flag
    movw $dos_free_byte, indos_flag
    movw %ds, indos_flag+2
    movzwl %ax, %ecx
    movzbl %dh, %eax
    calll *%ecx
    popl indos_flag
    orb %al, %bl                    # it wrote: the commit at once
1:  testb %bl, %bl
    jz 3f
    call commit_kept_log
3:  popw %gs
    popw %fs
    popw %es
    popal
    cli
    movw idle_saved_ss, %ss
    movl idle_saved_esp, %esp
    movw $0, pass_through
    ret

# void install_idle_points(idle_work at_rest), void remove_idle_points()
# INT 13h, 08h and 28h, hooked in that order and put back in the other, by
# writing the vector table with interrupts disabled (as the critical-error guard
# does); nothing when the log is reopened at each message and there is no work.
# Compiled code calls these with calll; they return with retl.
.macro hook number, entry, previous
    movl %es:\number*4, %eax
    movl %eax, %cs:\previous
    movw $\entry, %es:\number*4
    movw %cs, %es:\number*4+2
.endm
.macro unhook number, previous
    movl %cs:\previous, %eax
    movl %eax, %es:\number*4
.endm

.globl _Z19install_idle_pointsPFbbE, _Z18remove_idle_pointsv
_Z19install_idle_pointsPFbbE:
    movl %eax, idle_at_rest
    testl %eax, %eax
    jnz 1f
    cmpb $0, log_reopening
    jne 2f
1:  call vector_table
    hook 0x13, idle_entry_13, idle_previous_13
    hook 0x08, idle_entry_08, idle_previous_08
    hook 0x28, idle_entry_28, idle_previous_28
    popfw
    popw %es
2:  retl

_Z18remove_idle_pointsv:
    cmpw $0, %cs:idle_previous_28+2
    je 1f                           # not installed
    call vector_table
    unhook 0x28, idle_previous_28
    unhook 0x08, idle_previous_08
    unhook 0x13, idle_previous_13
    movw $0, %cs:idle_previous_28+2
    popfw
    popw %es
1:  retl

# ES = 0 and interrupts disabled, the caller's ES and flags pushed, for the
# caller to pop.
vector_table:
    popw %ax                        # the return address
    pushw %es
    pushfw
    cli
    pushw %ax
    xorw %ax, %ax
    movw %ax, %es
    ret

.section .bss
.balign 4
.globl idle_at_rest
idle_at_rest: .long 0           # a near function's address, as compiled code keeps it
idle_saved_esp: .long 0
idle_saved_ss: .word 0
dos_free_byte: .byte 0
