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
    movw $__bss_start, %di        # the BSS cleared four bytes at a time; the up to three
    movw $__bss_end + 3, %cx      # bytes after it are the text slots', which are not read
    subw %di, %cx                 # before they are written
    shrw $2, %cx
    xorl %eax, %eax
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
