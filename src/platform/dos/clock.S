# The machine's clock, read at interrupt time: the BIOS tick count and the timer
# chip's counter 0 (ports 40h and 43h of the 8253/8254), and a product in 64 bits
# divided. Compiled code calls these with calll; they return with retl and keep
# EBX, ESI, EDI and EBP.
.code16
.section .text,"ax"

# clock_reading read_clock() (platform.h), as compiled code calls a function that
# returns a record: the record's place in EAX, given back in EAX.
# Latches counter 0 with its status (the read-back command, C2h) and reads the
# tick count beside it with interrupts off. In mode 3 (square wave, as the BIOS
# sets it) the counter runs down twice a tick, by two: its output is high in the
# first half. A tick that the counter has begun but whose interrupt has not yet
# been taken (the counter near its start, IRQ 0 pending at the PIC) counts as
# begun. Each port access costs as much as dozens of instructions (an ISA bus
# cycle; DOSBox charges it too), so the PIC is asked only when its answer counts:
# when the counter is in the first quarter of its tick.
.globl _Z10read_clockv
_Z10read_clockv:
    pushw %bx
    movw %ax, %bx                   # the record
    pushfw
    cli
    movb $255, %dl                  # latches left after the first
0:  movb $0xC2, %al
    outb %al, $0x43
    inb $0x40, %al                  # status: bit 7 the output, bits 3-1 the mode
    movb %al, %ah
    inb $0x40, %al
    movb %al, %cl
    inb $0x40, %al
    movb %al, %ch                   # CX: the count
    # The clocks into the tick: 65536 - count (0 reads as 65536), halved in mode 3
    # (and 7, which is 3 too: bits 2-1 set) with half a tick more once the output
    # is low. A count of 0 there lies on the edge between two halves, and the
    # output may show either (the 8254 the half that begins, DOSBox the one that
    # ends): latched again until the count has moved on (a clock later, or in
    # DOSBox once its time has moved), count and output agree.
    movb %ah, %al
    andb $0x06, %al
    cmpb $0x06, %al
    jne 1f
    testw %cx, %cx
    jnz 3f
    decb %dl
    jnz 0b
3:  negw %cx
    shrw $1, %cx
    testb $0x80, %ah
    jnz 2f
    orw $0x8000, %cx
    jmp 2f
1:  negw %cx                        # 65536 - count, modulo 65536
2:  movw $0x40, %dx
    movw %dx, %fs
    movl %fs:0x6C, %edx
    cmpw $0x4000, %cx               # past the tick's start: its interrupt was taken
    jae 4f
    movb $0x0A, %al                 # the PIC's request register
    outb %al, $0x20
    inb $0x20, %al
    testb $1, %al                   # IRQ 0 waiting: the tick not counted yet
    jz 4f
    incl %edx
    # The counter may wrap before its interrupt reaches the PIC (QEMU raises it a
    # little later): a reading earlier than the one before in the same tick, or
    # than the tick that one counted so, lies in the next tick.
4:  movl %edx, %eax
    incl %eax
    cmpl last_reading, %eax
    je 5f                           # the reading before counted a tick still to come
    cmpl last_reading, %edx
    jne 6f
5:  movl last_reading, %edx
    cmpw last_reading+4, %cx
    jae 6f
    incl %edx
6:  movl %edx, last_reading
    movw %cx, last_reading+4
    popfw
    movl %edx, (%bx)
    movw %cx, 4(%bx)
    movzwl %bx, %eax
    popw %bx
    retl

.section .bss
last_reading:                       # ticks and clocks into the tick
    .skip 6
.section .text,"ax"

# uint32_t scale_wide(uint32_t value, uint32_t multiplier, uint32_t divisor),
# called as compiled code calls: value in EAX, multiplier in EDX, divisor in ECX.
.globl _Z10scale_widejjj
_Z10scale_widejjj:
    mull %edx
    divl %ecx
    retl

# uint16_t put_fixed_point(char* text, uint32_t units, uint16_t decimals)
# (platform.h): text in EAX, units in EDX, decimals in ECX. The digits come from
# the last one on, by division, into an area on the stack, and are copied out.
# DS = ES = SS and the direction flag is clear. Only the marks of messages use it:
# it lies with their code, resident only with them.
.section .marks_text,"ax"
.globl _Z15put_fixed_pointPcjt
_Z15put_fixed_pointPcjt:
    pushl %ebp
    pushw %si
    pushw %di
    pushw %bx
    subw $12, %sp                   # ten digits and the point at most
    movw %ax, %bx                   # the text
    movl %edx, %eax                 # the units
    movw %sp, %di
    addw $12, %di                   # DI: where the next digit goes, after it
    movl $10, %ebp
    jcxz 2f
1:  xorl %edx, %edx                 # the decimals
    divl %ebp
    addb $'0', %dl
    decw %di
    movb %dl, (%di)
    loop 1b
2:  decw %di
    movb $'.', (%di)
3:  xorl %edx, %edx                 # the whole seconds, one digit at least
    divl %ebp
    addb $'0', %dl
    decw %di
    movb %dl, (%di)
    testl %eax, %eax
    jnz 3b
    movw %sp, %cx
    addw $12, %cx
    subw %di, %cx                   # the length
    movw %cx, %dx
    movw %di, %si
    movw %bx, %di
    rep movsb
    movb $0, (%di)
    movzwl %dx, %eax
    addw $12, %sp
    popw %bx
    popw %di
    popw %si
    popl %ebp
    retl
