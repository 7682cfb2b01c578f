# A resident INT 60h handler for the interception tests.
#
# It records the registers it receives (and the IP CS FLAGS image on its stack)
# in a record whose far address it publishes at 0040:00F0, counts its calls, and
# answers with a fixed function of its inputs:
#   AX = NOT AX, BX = BX + 1234h, CX = CX XOR DX, DX = SI, SI = DI, DI = BP,
#   BP = AX, DS = ES, ES = DS, and the carry flag in the flags image = bit 0 of AX.
# The handler uses no stack of its own beyond the processor's 6 bytes, so that a
# caller can tell how much of its stack anything in between used.
#
# Run again while it is installed, it leaves at once without a second copy.
.code16
.text
.globl _start
_start:
    jmp install

# The record; its layout is known to the test children.
record:
signature: .ascii "RG60"
r_count: .word 0        # +4
r_ax:    .word 0        # +6
r_bx:    .word 0        # +8
r_cx:    .word 0        # +10
r_dx:    .word 0        # +12
r_si:    .word 0        # +14
r_di:    .word 0        # +16
r_bp:    .word 0        # +18
r_ds:    .word 0        # +20
r_es:    .word 0        # +22
r_ss:    .word 0        # +24
r_sp:    .word 0        # +26
r_ip:    .word 0        # +28
r_cs:    .word 0        # +30
r_flags: .word 0        # +32
r_fs:    .word 0        # +34
r_gs:    .word 0        # +36

handler:
    movw %ax, %cs:r_ax
    movw %bx, %cs:r_bx
    movw %cx, %cs:r_cx
    movw %dx, %cs:r_dx
    movw %si, %cs:r_si
    movw %di, %cs:r_di
    movw %bp, %cs:r_bp
    movw %ds, %cs:r_ds
    movw %es, %cs:r_es
    movw %ss, %cs:r_ss
    movw %sp, %cs:r_sp
    movw %fs, %cs:r_fs
    movw %gs, %cs:r_gs
    incw %cs:r_count

    movw %sp, %bp
    movw (%bp), %ax
    movw %ax, %cs:r_ip
    movw 2(%bp), %ax
    movw %ax, %cs:r_cs
    movw 4(%bp), %ax
    movw %ax, %cs:r_flags
    andw $0xFFFE, 4(%bp)
    testb $1, %cs:r_ax
    jz 1f
    orw $1, 4(%bp)
1:
    movw %cs:r_ax, %ax
    notw %ax
    movw %cs:r_bx, %bx
    addw $0x1234, %bx
    movw %cs:r_cx, %cx
    xorw %cs:r_dx, %cx
    movw %cs:r_si, %dx
    movw %cs:r_di, %si
    movw %cs:r_bp, %di
    movw %cs:r_es, %ds
    movw %cs:r_ds, %es
    movw %cs:r_ax, %bp
    iret
resident_end:

install:
    # Already there: INT 60h points at a handler whose record has our signature.
    movw $0x3560, %ax
    int $0x21
    cmpw $handler, %bx
    jne 2f
    cmpw $0x4752, %es:signature
    jne 2f
    cmpw $0x3036, %es:signature+2
    jne 2f
    movw $0x4C00, %ax
    int $0x21
2:
    movw $0x2560, %ax
    movw $handler, %dx
    int $0x21

    movw $0x40, %ax
    movw %ax, %es
    movw $record, %es:0xF0
    movw %cs, %es:0xF2

    # The environment is not needed while resident.
    movw 0x2C, %ax
    movw %ax, %es
    movb $0x49, %ah
    int $0x21

    movw $resident_end, %dx
    addw $15, %dx
    shrw $4, %dx
    movw $0x3100, %ax
    int $0x21
