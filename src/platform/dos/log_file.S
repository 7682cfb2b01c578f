# The log file kept open for the run (see log_stream_open in platform.h): its
# handle is in the monitor's own handle table, opened without inheritance (bit 7
# of the open mode), so that a child neither finds it nor lends it a handle of its
# own. Around each message the process that DOS counts as current becomes the
# monitor's (INT 21h 51h, 50h) and then the caller's again, as resident programs
# do. 16-bit code: it runs at every message and stays resident.
#
# DOS keeps the current process's SS:SP on entry to its last INT 21h call at offset
# 2Eh of its PSP (Ralf Brown's Interrupt List, the PSP format under INT 21h 26h), and
# a child's end goes back to its parent on that stack. The monitor is the parent of
# the child that runs, so its saved stack is put back after the calls made while it
# is current: else the child's end would come back on the interception stack.
#
# Compiled code calls these with calll, the arguments in EAX and EDX; they return
# with retl and keep EBX, ESI, EDI and EBP whole (all eight registers are saved),
# whatever DOS does with the high halves. DS = ES = SS; FS is free to change.
.code16
.section .text,"ax"

.set PSP_SAVED_STACK, 0x2E
.set OPEN_WRITE_NOT_INHERITED, 0x3D81
.set COMMIT_TICKS, 18               # about a second

# Every 32-bit register saved in one instruction, and put back; `restore_returning`
# leaves AX, the result, in place of the saved EAX's low half first.
.set SAVED_EAX, 28
.macro save_registers
    pushal
.endm
.macro restore_registers
    popal
.endm
.macro restore_returning
    movw %sp, %bp
    movw %ax, SAVED_EAX(%bp)
    popal
.endm

# void log_stream_prepare(const char* path)
# Once the log file is created, while the monitor's process is current: that
# process is noted, and the kept file is opened (unless reopening).
.globl _Z18log_stream_preparePKc
_Z18log_stream_preparePKc:
    save_registers
    movw %ax, %dx
    movb $0x51, %ah
    int $0x21
    movw %bx, monitor_psp
    call tick_now
    movw %ax, log_last_commit
    cmpb $0, log_reopening
    jne 1f
    call open_kept                  # failing, it is tried at the next message
1:  restore_registers
    retl

# uint16_t kept_log_enter(const char* path)
# The monitor's process current, and the kept file open (opened by `path` when it
# is not): its handle, or 0 with log_stream_open_error set and the caller's process
# current again.
.globl kept_log_enter
kept_log_enter:
    save_registers
    movw %ax, %dx
    call switch_to_monitor
    movw kept_handle, %ax
    testw %ax, %ax
    jnz 1f
    call open_kept
    testw %ax, %ax
    jnz 1f
    call switch_back
    xorw %ax, %ax
1:  restore_returning
    retl

# log_close_result kept_log_leave(bool written, bool wrote)
# After the message's write: written, the file is committed when the last commit
# is a second old, else noted as not committed for the idle points (idle_entry.S);
# not written, it is closed (the next message opens it again) and the result says
# whether some byte reached it. The caller's process current again.
.globl kept_log_leave
kept_log_leave:
    save_registers
    testb %al, %al
    jz 2f
    movb $1, log_uncommitted
    call tick_now
    movw %ax, %si
    subw log_last_commit, %ax
    cmpw $COMMIT_TICKS, %ax
    jb 1f
    movw %si, log_last_commit
    movb $0, log_uncommitted
    call commit
1:  xorw %ax, %ax                   # written
    jmp 3f
2:  negb %dl                        # CF = some byte was written
    movw $1, %ax                    # nothing written, or partly (2)
    adcw $0, %ax
    pushw %ax
    call close_kept
    popw %ax
3:  call switch_back
    restore_returning
    retl

# void log_stream_end()
# The end of the run: the kept file, if open, committed and closed.
.globl _Z14log_stream_endv
_Z14log_stream_endv:
    save_registers
    cmpw $0, kept_handle
    je 1f
    call switch_to_monitor
    call commit
    call close_kept
    call switch_back
1:  restore_registers
    retl

# For the idle points (idle_entry.S), on the interception stack with DS = ES = SS:
# the kept file, if open, committed inside the critical-error guard, the
# monitor's process current meanwhile. Changes the general registers.
.globl commit_kept_log
commit_kept_log:
    movb $0, log_uncommitted
    cmpw $0, kept_handle
    je 1f
    call tick_now
    movw %ax, log_last_commit
    calll guard_critical_errors     # a failing drive must not prompt, or end the child
    call switch_to_monitor
    call commit
    call switch_back
    calll unguard_critical_errors
1:  ret

# ---- Near helpers ---------------------------------------------------------------

# AX: the low word of the BIOS tick count, read in one piece.
tick_now:
    movw $0x40, %ax
    movw %ax, %fs
    movw %fs:0x6C, %ax
    ret

# DX: the path. AX: the handle (kept_handle set), or 0 (log_stream_open_error set).
# A missing file is created; 3Ch gives an inherited handle, so it is closed and the
# file opened again.
open_kept:
    movw %dx, %si
    movw $OPEN_WRITE_NOT_INHERITED, %ax
    int $0x21
    jnc 2f
    cmpw $2, %ax
    jne 3f
    movb $0x3C, %ah
    xorw %cx, %cx
    movw %si, %dx
    int $0x21
    jc 3f
    movw %ax, %bx
    movb $0x3E, %ah
    int $0x21
    movw $OPEN_WRITE_NOT_INHERITED, %ax
    movw %si, %dx
    int $0x21
    jc 3f
2:  movw %ax, kept_handle
    movw %ax, %bx
    movw $0x4202, %ax               # to the end
    xorw %cx, %cx
    xorw %dx, %dx
    int $0x21
    movw kept_handle, %ax
    ret
3:  movw %ax, log_stream_open_error
    xorw %ax, %ax
    ret

commit:
    movb $0x68, %ah
    movw kept_handle, %bx
    int $0x21
    ret

close_kept:
    movb $0x3E, %ah
    movw kept_handle, %bx
    int $0x21
    movw $0, kept_handle
    ret

# The monitor's process current, its saved stack noted; nothing when it is current
# already or not known (a test program's sink).
switch_to_monitor:
    cmpw $0, monitor_psp
    je 1f
    movb $0x51, %ah
    int $0x21
    movw %bx, caller_psp
    cmpw monitor_psp, %bx
    je 1f
    movw monitor_psp, %bx
    movw %bx, %fs
    movl %fs:PSP_SAVED_STACK, %eax
    movl %eax, monitor_saved_stack
    movb $0x50, %ah
    int $0x21
1:  ret

# The caller's process current again, the monitor's saved stack put back. Keeps AX.
switch_back:
    movw monitor_psp, %bx
    testw %bx, %bx
    je 1f
    cmpw caller_psp, %bx
    je 1f
    pushw %ax
    movw caller_psp, %bx
    movb $0x50, %ah
    int $0x21
    movw monitor_psp, %bx
    movw %bx, %fs
    movl monitor_saved_stack, %eax
    movl %eax, %fs:PSP_SAVED_STACK
    popw %ax
1:  ret

.section .bss
.balign 4
monitor_saved_stack: .long 0
.globl log_reopening, log_stream_open_error, log_last_commit, log_uncommitted
log_stream_open_error: .word 0
monitor_psp: .word 0                # 0: not known: no switch
caller_psp: .word 0
kept_handle: .word 0                # 0: not open (handle 0 is never a file of ours)
log_last_commit: .word 0            # BIOS ticks at the last commit
log_reopening: .byte 0
log_uncommitted: .byte 0            # bytes written to the kept file since the last commit
