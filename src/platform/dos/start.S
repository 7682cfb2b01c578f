# Program entry: DOS starts us with DS = ES = PSP and SS:SP from the header.
# Make DS = ES = SS (the data segment), clear the BSS, zero the high halves of
# ESP and EBP, and hand over to the C++ start-up.
.code16
.section .text.start,"ax"
.globl _start
_start:
    call processor_check          # an 8086 or 80286 ends here, with a message
    cli
    movw %ss, %ax
    movw %ax, %ds
    movw %es, %bx                 # the PSP segment
    movw %ax, %es
    movzwl %sp, %esp
    xorl %ebp, %ebp
    sti
    movw %ax, %cs:dgroup_segment  # interrupt entries find our data segment here
    cld
    movw $__bss_start, %di        # the BSS cleared: its odd bytes, then four at a time
    movw $__bss_end, %cx
    subw %di, %cx
    movw %cx, %dx
    andw $3, %cx
    xorl %eax, %eax
    rep stosb
    movw %dx, %cx
    shrw $2, %cx
    rep stosl
    movw %bx, dos_psp_segment     # the BSS clear wiped it
    calll dos_start
1:  hlt
    jmp 1b

.section .text,"ax"
.globl dgroup_segment
dgroup_segment:
    .word 0

.section .bss
.globl dos_psp_segment
.balign 2
dos_psp_segment:
    .word 0
