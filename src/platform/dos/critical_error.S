# The guard around the monitor's own file calls: while it is up, INT 24h is ours
# and answers a critical error without asking the user. The vector table entry at
# 0000:0090h is read and written directly, with interrupts disabled: a few
# instructions per message, and no INT 21h call that a hook on INT 21h would see.
# Compiled code calls these with calll; they return with retl.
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
    retl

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
    retl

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
