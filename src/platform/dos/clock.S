# The machine's clock, read at interrupt time: the BIOS tick count and the timer
# chip's counter 0 (ports 40h and 43h of the 8253/8254), and a product in 64 bits
# divided. Compiled code calls these with calll; they return with retl.
.code16
.section .text,"ax"

# void dos_read_clock(clock_reading* reading)
# Latches counter 0 with its status (the read-back command, C2h) and reads the
# tick count beside it with interrupts off. In mode 3 (square wave, as the BIOS
# sets it) the counter runs down twice a tick, by two: its output is high in the
# first half. A tick that the counter has begun but whose interrupt has not yet
# been taken (the counter near its start, IRQ 0 pending at the PIC) counts as
# begun.
.globl dos_read_clock
dos_read_clock:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushw %es
    pushfw
    cli
    movb $0xC2, %al
    outb %al, $0x43
    inb $0x40, %al                  # status: bit 7 the output, bits 3-1 the mode
    movb %al, %bl
    inb $0x40, %al
    movb %al, %cl
    inb $0x40, %al
    movb %al, %ch                   # CX: the count
    movb $0x0A, %al                 # the PIC's request register next
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %bh                   # bit 0: IRQ 0 waiting
    movw $0x40, %ax
    movw %ax, %es
    movl %es:0x6C, %edx
    popfw
    # The clocks into the tick: 65536 - count (0 reads as 65536), halved in mode 3
    # with half a tick more once the output is low.
    negw %cx                        # 65536 - count, modulo 65536
    movb %bl, %al
    andb $0x0E, %al
    cmpb $0x06, %al                 # mode 3, or 7, which is 3 too
    je 3f
    cmpb $0x0E, %al
    jne 1f
3:
    shrw $1, %cx
    testb $0x80, %bl
    jnz 1f
    orw $0x8000, %cx
1:  testb $1, %bh                   # the tick's interrupt not taken yet
    jz 2f
    cmpw $0x4000, %cx               # and the counter at the tick's start
    jae 2f
    incl %edx
2:  movw 8(%bp), %bx
    movl %edx, (%bx)
    movw %cx, 4(%bx)
    popw %es
    popl %ebx
    popl %ebp
    retl

# uint32_t scale_wide(uint32_t value, uint32_t multiplier, uint32_t divisor),
# called as compiled code calls: value in EAX, multiplier in EDX, divisor in ECX.
.globl _Z10scale_widejjj
_Z10scale_widejjj:
    mull %edx
    divl %ecx
    retl
