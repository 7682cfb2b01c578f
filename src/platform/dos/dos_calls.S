# Register-image INT 21h call, load-and-execute, and the Ctrl-C (INT 23h) handler.
# Compiled code calls these with calll and a 32-bit stack frame; they return with retl.
.code16
.section .text,"ax"

# void dos_int21(dos_registers* r)
# Loads AX BX CX DX SI DI DS ES from *r, runs INT 21h, stores them and FLAGS back.
#
# void dos_int21_through(dos_registers* r, uint16_t offset, uint16_t segment)
# The same, but calls the INT 21h handler at segment:offset as an interrupt would
# reach it, so that the call never passes our own hooks.
.globl dos_int21
.globl dos_int21_through
dos_int21:
    xorl %eax, %eax                 # no handler given: INT 21h itself
    jmp 1f
dos_int21_through:
    movw 12(%esp), %ax
    shll $16, %eax
    movw 8(%esp), %ax
1:  pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushl %eax                      # -20(%bp): the handler, or 0
    movw 8(%bp), %bx
    movw 14(%bx), %es
    movw 0(%bx), %ax
    movw 4(%bx), %cx
    movw 6(%bx), %dx
    movw 8(%bx), %si
    movw 10(%bx), %di
    cmpl $0, -20(%bp)
    jne 2f
    pushw 12(%bx)
    movw 2(%bx), %bx
    popw %ds
    int $0x21
    jmp 3f
2:  pushfw                          # as INT pushes them: flags, CS, IP
    pushw %cs
    pushw $3f
    pushl -20(%bp)
    pushw 12(%bx)
    movw 2(%bx), %bx
    popw %ds
    cli
    lret
3:  pushfw
    pushw %ds
    pushw %bx
    movw %ss, %bx
    movw %bx, %ds
    movw 8(%bp), %bx
    popw 2(%bx)
    popw 12(%bx)
    popw 16(%bx)
    movw %ax, 0(%bx)
    movw %cx, 4(%bx)
    movw %dx, 6(%bx)
    movw %si, 8(%bx)
    movw %di, 10(%bx)
    movw %es, 14(%bx)
    addw $4, %sp
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    movzwl %bp, %ebp
    movl %ebp, %esp
    popl %ebp
    retl

# int32_t dos_exec(const char* path, void* parameter_block)
# INT 21h 4B00h. Returns the DOS error code negated on failure, else 0.
# DOS 2 lost every register but CS:IP, so SS:SP go through the code segment.
.globl dos_exec
dos_exec:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movw 8(%bp), %dx
    movw 12(%bp), %bx
    movw %ss, %cs:saved_ss
    movw %sp, %cs:saved_sp
    movb $1, %cs:child_running
    movw $0x4B00, %ax
    int $0x21
    cli
    movw %cs:saved_ss, %ss
    movw %cs:saved_sp, %sp
    sti
    movb $0, %cs:child_running
    movl $0, %ecx                   # nothing from the INT to here touches the
    jnc 1f                          # carry flag; the addl below does
    movzwl %ax, %ecx
    negl %ecx
1:  movzwl %sp, %esp
    movl %esp, %ebp                 # BP may be lost too: rebuild it from the
    addl $16, %ebp                  # frame layout (EBX ESI EDI, DS ES below it)
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    movl %ecx, %eax
    movl %ebp, %esp
    popl %ebp
    retl

saved_ss: .word 0
saved_sp: .word 0
child_running: .byte 0

# Ctrl-C and Ctrl-Break: ignored (DOS goes on) while our own code runs, handed
# to the handler found at start-up while a child runs.
.globl dos_int23_handler
dos_int23_handler:
    cmpb $0, %cs:child_running
    jne 1f
    iret
1:  ljmp *%cs:previous_int23

.globl previous_int23
previous_int23:
    .word 0, 0

# void dos_set_previous_int23(uint16_t offset, uint16_t segment)
.globl dos_set_previous_int23
dos_set_previous_int23:
    movw 4(%esp), %ax
    movw %ax, %cs:previous_int23
    movw 8(%esp), %ax
    movw %ax, %cs:previous_int23+2
    retl
