# Moving the resident part, and the memory-strategy calls that must not enter
# the program's own hooks. Compiled code calls these with calll; they return
# with retl.
.code16
.section .text,"ax"

# The CX bytes (an even count) at DS:SI to ES:DI, four at a time while they last.
.macro copy_words
    shrw $1, %cx
    shrw $1, %cx
    rep movsl
    jnc 9f
    movsw
9:
.endm

# void dos_move_resident(uint16_t code_target, uint16_t code_bytes,
#                        uint16_t data_target, uint16_t data_from, uint16_t data_bytes)
# Copies code [0, code_bytes) to code_target:0 unless that is CS already, and the
# data [data_from, data_from + data_bytes) to the same offsets in data_target, but
# for the stack's part below SP (and the text slots in its deepest bytes), which
# nothing reads before it is written again;
# then runs on: SS = DS = ES = data_target, CS = code_target, same offsets. The
# copies go upwards, which is right for a target below the source too. Nothing
# may use the stack between the data copy and the switch, so interrupts are off.
.globl dos_move_resident
dos_move_resident:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movw 8(%bp), %bx
    movw 16(%bp), %dx
    cld
    cli
    movw %cs, %ax
    cmpw %ax, %bx
    je 1f
    movw %ax, %ds
    movw %bx, %es
    xorw %si, %si
    xorw %di, %di
    movw 12(%bp), %cx
    copy_words
1:  movw %ss, %ax
    movw %ax, %ds
    movw %dx, %es
    movw 20(%bp), %si
    movw %si, %di
    movw $__bss_end, %cx            # up to the stack's deepest bytes: the text slots and
    subw %si, %cx                   # the unused stack below SP hold nothing yet
    copy_words
    movw %sp, %si
    andw $0xFFFC, %si
    cmpw $__bss_end, %si
    jae 3f
    movw $__bss_end, %si
3:  movw %si, %di
    movw 20(%bp), %cx               # from there to the end of the data
    addw 24(%bp), %cx
    subw %si, %cx
    copy_words
    movw %dx, %ss
    movw %dx, %ds
    pushw %bx
    pushw $2f
    lret
2:  movw %dx, %cs:dgroup_segment
    sti
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    retl

# void dos_copy_paragraphs(uint16_t to_segment, uint16_t from_segment, uint16_t paragraphs)
# Copies whole paragraphs from from_segment:0 to to_segment:0, upwards, up to 4095
# paragraphs at a time with one string instruction, so that any count below 1 MB
# fits; a copy onto itself writes the paragraphs over with their own bytes (see
# rewrite_code_pages).
.globl dos_copy_paragraphs
dos_copy_paragraphs:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    pushw %ds
    pushw %es
    movw 8(%bp), %ax                # to
    movw 12(%bp), %bx               # from
    movw 16(%bp), %dx
    cld
1:  testw %dx, %dx
    jz 3f
    movw $0x0FFF, %cx
    cmpw %cx, %dx
    jae 2f
    movw %dx, %cx
2:  subw %cx, %dx
    movw %ax, %es
    movw %bx, %ds
    addw %cx, %ax
    addw %cx, %bx
    shlw $3, %cx                    # words
    xorw %si, %si
    xorw %di, %di
    rep movsw
    jmp 1b
3:  popw %es
    popw %ds
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    retl

# int32_t dos_memory_call(uint16_t ax, uint16_t bx, uint16_t offset, uint16_t segment)
# Calls the INT 21h handler at segment:offset as an interrupt would, with AX and
# BX; returns the AX it gives back, or -1 when it sets the carry flag.
.globl dos_memory_call
dos_memory_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movw 8(%bp), %ax
    movw 12(%bp), %bx
    pushfw
    pushw %cs
    pushw $1f
    pushw 20(%bp)
    pushw 16(%bp)
    cli
    lret
1:  movzwl %ax, %eax
    jnc 2f
    movl $-1, %eax
2:  popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
