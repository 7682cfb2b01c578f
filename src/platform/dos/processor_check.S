# The processor check, the first thing the start-up does. It runs on the processors
# that it turns away, so it uses only 8086 instructions. FLAGS bits 12-15 always read
# as set on an 8086 or 8088 and always as clear on an 80286 in real mode; from the
# 80386 on, some of them can be changed (NT at least, also in virtual 8086 mode).
# On a processor before the 80386 it writes old_processor_message and CR LF to
# standard error and ends the program with status 1. Otherwise it returns with
# every register as it found it, FLAGS included.
# At entry DS and ES hold the PSP and SS the data segment, where the text lies.
.code16
.arch i8086
.section .text.processor_check,"ax"

# A test build links this as 1 to take the path of an older processor.
.weak processor_check_refuses

.globl processor_check
processor_check:
    pushw %ax
    pushw %cx
    movw $processor_check_refuses, %ax
    testw %ax, %ax
    jnz refuse
    pushf
    popw %cx                        # the FLAGS found, put back at the end
    movw %cx, %ax
    andw $0x0FFF, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je refuse                       # bits 12-15 stuck at 1: 8086 or 8088
    movw %cx, %ax
    orw $0xF000, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    testw $0xF000, %ax
    jz refuse                       # stuck at 0: 80286
    pushw %cx
    popf
    popw %cx
    popw %ax
    ret

# The program's end on an older processor; SS must be the data segment.
.globl refuse_old_processor
refuse_old_processor:
refuse:
    pushw %ss
    popw %es
    movw $old_processor_message, %di
    movw $0xFFFF, %cx
    xorb %al, %al
    cld
    repne scasb
    notw %cx
    decw %cx                        # the text's length, its NUL not counted
    pushw %ss
    popw %ds
    movw $old_processor_message, %dx
    call write_standard_error
    pushw %cs
    popw %ds
    movw $line_end, %dx
    movw $2, %cx
    call write_standard_error
    movw $0x4C01, %ax
    int $0x21

# CX bytes at DS:DX to handle 2.
write_standard_error:
    movw $2, %bx
    movb $0x40, %ah
    int $0x21
    ret

line_end:
    .ascii "\r\n"
