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
# A Ctrl-C or Ctrl-Break that DOS finds inside our calls (at every call with BREAK
# ON) would run the program's INT 23h handler there, with our process current: the
# default ends the current process, which is then the monitor, while its child and
# hooks go on. While the guard is up, INT 23h is ours too: it notes the break and
# lets DOS go on with our call (IRET: the call is restarted, Ralf Brown's Interrupt
# List, INT 23h). DOS has taken the key from the BIOS's keyboard buffer by then; the
# end of the guard puts a Ctrl-C back at the buffer's head, where the program's own
# next DOS call finds it, as it would have found it without the monitor.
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
    movl %es:0x8C, %eax
    movl %eax, previous_int23
    movw $answer_break, %es:0x8C
    movw %cs, %es:0x8E
    movb $0, break_noted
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
    movl previous_int23, %eax
    movl %eax, %es:0x8C
    cmpb $0, break_noted
    je 2f
    call put_back_break
2:  popfw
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

# Our INT 23h while the guard is up: the break noted, DOS goes on.
answer_break:
    pushw %ds
    movw %cs:dgroup_segment, %ds
    movb $1, break_noted
    popw %ds
    iret

# A Ctrl-C key (scan code 2Eh, character 03h) in front of the BIOS's keyboard buffer,
# unless it is full: the buffer's head, tail, start and end at 0040:001A, 001C, 0080
# and 0082 (the fixed 001Eh to 003Eh where the last two are 0). Interrupts are
# disabled. Changes AX; keeps ES (0, the vector table's).
put_back_break:
    pushw %bx
    pushw %cx
    pushw %ds
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x80, %bx                  # the buffer's start and end
    movw 0x82, %cx
    testw %bx, %bx
    jnz 1f
    movw $0x1E, %bx
    movw $0x3E, %cx
1:  movw 0x1A, %ax                  # the head, moved back by one key
    cmpw %bx, %ax
    ja 2f
    movw %cx, %ax
2:  subw $2, %ax
    cmpw 0x1C, %ax
    je 3f                           # the tail: the buffer is full
    movw %ax, %bx
    movw $0x2E03, (%bx)
    movw %bx, 0x1A
3:  popw %ds
    popw %cx
    popw %bx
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
previous_int23:
    .long 0
.globl dos_sda
dos_sda:
    .word 0, 0                      # far address; 0:0 (the vector table) until known
last_error:
    .fill 9, 1, 0
break_noted:
    .byte 0
.globl last_error_in_sda
last_error_in_sda:
    .byte 0                         # DOS 3.10 and later, set at the start
