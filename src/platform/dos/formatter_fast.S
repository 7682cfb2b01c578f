# The message formatter's fast path for the DOS build, in place of the portable
# intercept/formatter_fast.cpp, whose behaviour it has to the byte (see
# intercept/formatter_fast.h):
#
#   const char* expand_fast(format_output& out, const char* at, word_list& words)
#
# Plain text and "%X", "%x", "%u" with an optional 0 flag and a one-digit width, and
# "%s" with a one-digit width and a precision (".*", or up to three digits), go
# straight into the room while they fit it at once and keep the count at most
# 32767; anything else is left where it stands.
#
# It is written in 16-bit code because compiled code pays an operand- or address-
# size prefix on most instructions. Runs of plain text are found and copied by
# string instructions, after one scan for the format's end.
#
# Compiled code calls it with calll, the arguments in EAX, EDX, ECX (out, at, words);
# it returns `at` in EAX with retl and keeps EBX, ESI, EDI and EBP (it changes only
# their low halves, so it saves only those). DS = ES = SS and the direction flag is
# clear, as everywhere in the monitor's code.
.code16
.section .text.expand_fast,"ax"

.set OUT_PLACE, 0
.set OUT_ROOM, 4
.set OUT_COUNT, 6
.set LIST_WORDS, 0
.set LIST_NEXT, 4
.set LIST_TEXT_WORDS, 8
.set OPERAND_WORDS, 7
.set FIRST_SLOT_WORD, 0xFFE0
.set HELD_TEXT_WORD, 0xFFF0
.set TEXT_SLOT_COUNT, 16

# Locals, below BP.
.set OUT, -2
.set LIST, -4
.set FIRST, -6          # out.place on entry
.set END, -8            # where the room, or the count's limit, ends
.set FORMAT_END, -10    # the format's NUL
.set WORD_AT, -12       # the next word; none when WORD_AT >= WORD_END (no list, or all 7 taken)
.set WORD_END, -14
.set NEXT_AT, -16       # where the scan goes on after the conversion in hand
.set FILL, -18          # the conversion's fill character
.set WIDTH, -20
.set DIGITS, -22        # the digit table of a hexadecimal conversion
.set PRECISION, -24     # a text's: negative for none
.set TEXT_AT, -26       # where the word of a text lies (after its precision's, for ".*")
.set LOCALS, 26

.globl expand_fast
expand_fast:
    pushw %bp
    pushw %di
    pushw %si
    pushw %bx
    movw %sp, %bp
    subw $LOCALS, %sp
    movw %ax, OUT(%bp)
    movw %cx, LIST(%bp)
    movw %dx, %si
    movw %ax, %bx
    movw OUT_PLACE(%bx), %di
    movw %di, FIRST(%bp)
    movw $32767, %ax
    subw OUT_COUNT(%bx), %ax
    cmpw OUT_ROOM(%bx), %ax
    jbe 1f
    movw OUT_ROOM(%bx), %ax
1:  addw %di, %ax
    movw %ax, END(%bp)
    movw %cx, %bx
    movw LIST_WORDS(%bx), %ax
    movw %ax, %dx
    testw %ax, %ax
    jz 2f
    addw $2 * OPERAND_WORDS, %dx
    addw LIST_NEXT(%bx), %ax
    addw LIST_NEXT(%bx), %ax
2:  movw %ax, WORD_AT(%bp)
    movw %dx, WORD_END(%bp)
    movw %si, %di
    movw $0xFFFF, %cx
    xorb %al, %al
    repne scasb
    decw %di
    movw %di, FORMAT_END(%bp)
    movw FIRST(%bp), %di

# SI: the format, DI: the place.
plain_run:
    movw FORMAT_END(%bp), %cx
    subw %si, %cx
    jz finish
    movw %di, %dx
    movw %si, %di
    movb $'%', %al
    repne scasb
    jne 1f
    decw %di                       # back on the '%'
1:  movw %di, %cx
    subw %si, %cx                  # the run, up to the '%' or the NUL
    movw %dx, %di
    movw END(%bp), %ax
    subw %di, %ax
    cmpw %ax, %cx
    jbe 2f
    movw %ax, %cx                  # cut where the room ends
2:  rep movsb
    cmpb $'%', (%si)
    jne finish                     # the NUL, or plain text that found no room

# SI stays on the '%' until the conversion is done. "%X" and "%04X", the commonest
# of all, are known at a glance.
    movw 1(%si), %ax
    cmpb $'X', %al
    je upper_x
    cmpw $0x3430, %ax              # "04"
    jne 1f
    cmpb $'X', 3(%si)
    je upper_04x
1:  leaw 1(%si), %bx
    movb (%bx), %al
    movb $' ', %ah                 # the fill: a blank, or a zero after a 0 flag
    cmpb $'0', %al
    jne 1f
    movb %al, %ah
    incw %bx
    movb (%bx), %al
1:  xorw %cx, %cx                  # the width: none, or one digit 1 to 9
    cmpb $'1', %al
    jb 2f
    cmpb $'9', %al
    ja 2f
    movb %al, %cl
    subb $'0', %cl
    incw %bx
    movb (%bx), %al
2:  movw $-1, PRECISION(%bp)
    cmpb $'.', %al
    je text_precision
    incw %bx
    movw %bx, NEXT_AT(%bp)
    movw WORD_AT(%bp), %bx
    movw %bx, TEXT_AT(%bp)
    cmpw WORD_END(%bp), %bx
    jae finish                     # no word left for it: the scan takes it
    movw (%bx), %dx                # the word
    movb %ah, FILL(%bp)
    movw %cx, WIDTH(%bp)
    cmpb $'X', %al
    je upper_hex
    cmpb $'x', %al
    je lower_hex
    cmpb $'u', %al
    je decimal
    cmpb $'s', %al
    jne finish
    cmpb $' ', %ah
    je text
    jmp finish

# BX on the '.', AH the fill, CX the width. Only "%s" takes a precision here, with
# a blank fill: ".*" takes the word before the text's, ".N" has up to three digits.
text_precision:
    cmpb $' ', %ah
    jne finish
    movb %ah, FILL(%bp)
    movw %cx, WIDTH(%bp)
    incw %bx
    movb (%bx), %al
    cmpb $'*', %al
    je 5f
    xorw %dx, %dx                  # the precision
    movw $4, %cx
1:  subb $'0', %al
    cmpb $9, %al
    ja 2f                          # not a digit
    decw %cx
    jz finish                      # a fourth digit: the scan's
    imulw $10, %dx, %dx
    xorb %ah, %ah
    addw %ax, %dx
    incw %bx
    movb (%bx), %al
    jmp 1b
2:  cmpb $'s', (%bx)
    jne finish
    movw %dx, PRECISION(%bp)
    incw %bx
    movw %bx, NEXT_AT(%bp)
    movw WORD_AT(%bp), %bx
    movw %bx, TEXT_AT(%bp)
    cmpw WORD_END(%bp), %bx
    jae finish
    movw (%bx), %dx
    jmp text
5:  cmpb $'s', 1(%bx)
    jne finish
    addw $2, %bx
    movw %bx, NEXT_AT(%bp)
    movw WORD_AT(%bp), %bx
    movw (%bx), %ax                # read only when both words are there
    addw $2, %bx
    movw %bx, TEXT_AT(%bp)
    cmpw WORD_END(%bp), %bx
    jae finish                     # no word left for the text: the scan takes both
    movw %ax, PRECISION(%bp)
    movw (%bx), %dx
    jmp text

upper_x:
    leaw 2(%si), %bx
    call take_word
    jae finish
    xorw %cx, %cx
    movw %cx, WIDTH(%bp)
    movw $fast_upper_digits, DIGITS(%bp)
    jmp hex_by_count
upper_04x:
    leaw 4(%si), %bx
    call take_word
    jae finish
    movw $fast_upper_digits, DIGITS(%bp)
    movw $4, %cx
    jmp four_digits

upper_hex:
    movw $fast_upper_digits, DIGITS(%bp)
    jmp hex
lower_hex:
    movw $fast_lower_digits, DIGITS(%bp)
hex:
    movw WIDTH(%bp), %cx
    cmpw $4, %cx
    jb hex_by_count
    cmpb $'0', FILL(%bp)
    jne hex_by_count
    # Zeros to a width of four or more: the fill, then all four digits.
four_digits:
    movw END(%bp), %ax
    subw %di, %ax
    cmpw %cx, %ax
    jb finish
    subw $4, %cx
    movb $'0', %al
    rep stosb
    movw DIGITS(%bp), %bx
    movb %dh, %al
    shrb $4, %al
    xlatb
    stosb
    movb %dh, %al
    andb $15, %al
    xlatb
    stosb
    movb %dl, %al
    shrb $4, %al
    xlatb
    stosb
    movb %dl, %al
    andb $15, %al
    xlatb
    stosb
    jmp converted
hex_by_count:
    bsrw %dx, %ax                  # the top bit set; none in a word of 0
    jnz 2f
    xorw %ax, %ax
2:  shrw $2, %ax
    incw %ax                       # 1 to 4 digits
    cmpw %ax, %cx
    ja 4f
    movw END(%bp), %cx             # no wider than its digits: no fill
    subw %di, %cx
    cmpw %ax, %cx
    jb finish
    jmp 5f
4:  call place_field
    jc finish
5:  movb $4, %cl                   # the first digit into the top four bits
    subb %al, %cl
    shlb $2, %cl
    shlw %cl, %dx
    movw %ax, %cx
    movw DIGITS(%bp), %bx
3:  rolw $4, %dx
    movb %dl, %al
    andb $15, %al
    xlatb
    stosb
    loop 3b
    jmp converted

decimal:
    movw $1, %ax
    cmpw $10, %dx
    jb 1f
    incw %ax
    cmpw $100, %dx
    jb 1f
    incw %ax
    cmpw $1000, %dx
    jb 1f
    incw %ax
    cmpw $10000, %dx
    jb 1f
    incw %ax
1:  call place_field
    jc finish
    addw %ax, %di                  # the digits go in from the last
    pushw %di
    movw %dx, %ax
    movw $10, %bx
2:  xorw %dx, %dx
    divw %bx
    addb $'0', %dl
    decw %di
    movb %dl, (%di)
    testw %ax, %ax
    jnz 2b
    popw %di
    jmp converted

# A word that came from no text operand, is 0 or designates nothing prints "(null)",
# whole; a text is cut at its precision.
text:
    movw LIST(%bp), %bx
    movb LIST_TEXT_WORDS(%bx), %al
    movw TEXT_AT(%bp), %cx
    subw LIST_WORDS(%bx), %cx
    shrw $1, %cx                   # the word's index
    shrb %cl, %al
    movw $fast_null_text, %bx
    testb $1, %al
    jz 2f
    testw %dx, %dx
    jz 2f
    movw %dx, %ax
    subw $FIRST_SLOT_WORD, %ax
    cmpw $TEXT_SLOT_COUNT, %ax
    jb 1f
    cmpw $HELD_TEXT_WORD, %dx
    jne 2f
    movw $pending_buffer, %bx
    jmp 3f
1:  shlw $6, %ax                   # slot k at 192 k: 64 k + 128 k
    movw %ax, %bx
    shlw $1, %bx
    addw %ax, %bx
    addw $text_slot_ring, %bx
3:  movw PRECISION(%bp), %cx
    testw %cx, %cx
    jns 4f
2:  movw $0xFFFF, %cx              # no precision, or "(null)"
4:  pushw %di
    pushw %cx
    movw %bx, %di
    xorb %al, %al
    jcxz 5f
    repne scasb
    jne 5f                         # no NUL before the limit: the limit
    incw %cx                       # the NUL's own step given back
5:  popw %ax
    subw %cx, %ax                  # the text's length
    popw %di
    call place_field
    jc finish
    pushw %si
    movw %bx, %si
    rep movsb
    popw %si
    movw TEXT_AT(%bp), %ax         # past the text's word (and its precision's)
    addw $2, %ax
    movw %ax, WORD_AT(%bp)
    movw NEXT_AT(%bp), %si
    jmp plain_run

converted:
    addw $2, WORD_AT(%bp)
    movw NEXT_AT(%bp), %si
    jmp plain_run

finish:
    movw LIST(%bp), %bx
    movw LIST_WORDS(%bx), %ax
    testw %ax, %ax
    jz 1f
    negw %ax
    addw WORD_AT(%bp), %ax
    shrw $1, %ax
    movw %ax, LIST_NEXT(%bx)       # the words taken
1:  movw OUT(%bp), %bx
    movw %di, %ax
    subw FIRST(%bp), %ax
    movw %di, OUT_PLACE(%bx)
    subw %ax, OUT_ROOM(%bx)
    addw %ax, OUT_COUNT(%bx)
    movzwl %si, %eax
    movw %bp, %sp
    popw %bx
    popw %si
    popw %di
    popw %bp
    retl

# BX: where the scan goes on after the conversion, into NEXT_AT. CF set with the
# next word in DX (WORD_AT below WORD_END); CF clear when no word is left for it.
take_word:
    movw %bx, NEXT_AT(%bp)
    movw WORD_AT(%bp), %bx
    cmpw WORD_END(%bp), %bx
    jae 1f
    movw (%bx), %dx
1:  ret

# AX: the body's length. Unless the field (the longer of the width and the body)
# is longer than the room left (then CF is set and nothing changes), writes the
# fill and returns with DI on the body's first byte and CX = AX. Keeps AX, BX, DX.
place_field:
    movw WIDTH(%bp), %cx
    cmpw %ax, %cx
    jae 1f
    movw %ax, %cx
1:  pushw %ax
    movw END(%bp), %ax
    subw %di, %ax
    cmpw %cx, %ax
    popw %ax
    jb 2f
    subw %ax, %cx
    jz 3f
    pushw %ax
    movb FILL(%bp), %al
    rep stosb
    popw %ax
3:  movw %ax, %cx
    ret
2:  stc
    ret

.section .rodata.expand_fast,"a"
fast_upper_digits:
    .ascii "0123456789ABCDEF"
fast_lower_digits:
    .ascii "0123456789abcdef"
fast_null_text:
    .asciz "(null)"
