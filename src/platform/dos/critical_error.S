# The guard around the monitor's own file calls: while it is up, INT 24h is ours
# and answers a critical error without asking the user. The vector table entry at
# 0000:0090h is read and written directly, with interrupts disabled: a few
# instructions per message, and no INT 21h call that a hook on INT 21h would see.
# DOS's record of the last error (what INT 21h 59h tells) is the program's: our
# calls would change it (FreeDOS clears it at every call that works, and any DOS
# sets it when one of ours fails) between a program's failing call and its own
# 59h. Where DOS can set it back (3.10 on: INT 21h 5D0Ah, Ralf Brown's Interrupt
# List), the guard reads it first and the end of the guard puts it back.
# Compiled code calls these with calll; they return with retl and keep every
# register but EAX.
.code16
.section .text,"ax"

.globl guard_critical_errors
guard_critical_errors:
    pushw %es
    xorw %ax, %ax
    movw %ax, %es
    pushfw
    cli
    movl %es:0x90, %eax
    movl %eax, previous_int24
    movw $answer_critical_error, %es:0x90
    movw %cs, %es:0x92
    popfw
    popw %es
    cmpb $0, keep_last_error
    je 1f
    call save_last_error
1:  retl

.globl unguard_critical_errors
unguard_critical_errors:
    pushw %es
    xorw %ax, %ax
    movw %ax, %es
    pushfw
    cli
    movl previous_int24, %eax
    movl %eax, %es:0x90
    popfw
    popw %es
    cmpb $0, keep_last_error
    je 1f
    pushal
    movw $0x5D0A, %ax
    movw $last_error, %dx
    int $0x21
    popal
1:  retl

# INT 21h 59h's answer, kept as the list that 5D0Ah takes: AX, BX, CX, DX, SI, DI,
# DS, ES, then three words of 0. 59h changes CL, DX, SI, BP and DS besides; ES:DI
# goes in both DS and ES (DR DOS reads ES from the DS word).
save_last_error:
    pushal
    pushw %ds
    pushw %es
    movb $0x59, %ah
    xorw %bx, %bx
    int $0x21
    movw %cs:dgroup_segment, %bp
    movw %bp, %ds
    movw %ax, last_error
    movw %bx, last_error+2
    movw %cx, last_error+4
    movw %dx, last_error+6
    movw %di, last_error+10
    movw %es, last_error+12
    movw %es, last_error+14
    popw %es
    popw %ds
    popal
    ret

# "Fail" (AL = 3) where DOS allows it (AH bit 3, DOS 3 on): the call returns an
# error. Else "ignore" (AL = 0), never "abort", which would end the child from
# inside the monitor.
answer_critical_error:
    movb $3, %al
    testb $0x08, %ah
    jnz 1f
    movb $0, %al
1:  iret

.section .bss
.balign 4
previous_int24:
    .long 0
last_error:
    .fill 11, 2, 0
.globl keep_last_error
keep_last_error:
    .byte 0                         # set at the start under DOS 3.10 and later
