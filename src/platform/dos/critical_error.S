# The guard around the monitor's own file calls: while it is up, INT 24h is ours
# and answers a critical error without asking the user. The vector table entry at
# 0000:0090h is read and written directly, with interrupts disabled: a few
# instructions per message, and no INT 21h call that a hook on INT 21h would see.
# DOS's record of the last error (what INT 21h 59h tells) is the program's: our
# calls would change it (FreeDOS clears it at every call that works, and any DOS
# sets it when one of ours fails) between a program's failing call and its own
# 59h. From DOS 3.10 on it lies in the swappable data area, at 03h to 0Bh (locus,
# error, action, class, ES:DI; Ralf Brown's Interrupt List, INT 21h 5D06h): the
# guard copies it and its end writes it back, with no DOS call. Where DOS keeps it
# elsewhere (DOSBox), only a failing call of ours could change it.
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
    pushw %bx
    lesw dos_sda, %bx
    movw %es, %ax
    testw %ax, %ax
    jz 1f                           # not known: kept as it is
    movb %es:3(%bx), %al
    movb %al, last_error
    movl %es:4(%bx), %eax
    movl %eax, last_error+1
    movl %es:8(%bx), %eax
    movl %eax, last_error+5
1:  popw %bx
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
    pushw %bx
    lesw dos_sda, %bx
    movw %es, %ax
    testw %ax, %ax
    jz 1f
    movb last_error, %al
    movb %al, %es:3(%bx)
    movl last_error+1, %eax
    movl %eax, %es:4(%bx)
    movl last_error+5, %eax
    movl %eax, %es:8(%bx)
1:  popw %bx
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
.globl dos_sda
dos_sda:
    .word 0, 0                      # far address; 0:0 (the vector table) until known
last_error:
    .fill 9, 1, 0
.globl last_error_in_sda
last_error_in_sda:
    .byte 0                         # DOS 3.10 and later, set at the start
