# match_rules for the DOS build, in place of the portable intercept/match_rules.cpp,
# whose behaviour it has (see intercept/matcher_parts.h):
#
#   void match_rules(const rule* table)
#
# The first rule of the table that fits the snapshot is logged: its operands are
# evaluated from the last to the first, a register name by the register table, any
# other operand by text_operand_word (evaluate_operands, which rule_words shares);
# then its format goes into format_copy and
# log_message gets it with the words, with the marks in front (marked_format_now)
# when message_marks has the time or the program and the format is not empty. No
# rule that fits logs the empty format.
#
# It is 16-bit code because compiled code pays an operand- or address-size prefix on
# most instructions, and this runs at every call that some rule's AH accepts.
# Compiled code calls it with calll, the table in EAX; it returns with retl and keeps
# EBX, ESI, EDI and EBP (it changes only their low halves, so it saves only those).
# DS = ES = SS and the direction flag is clear.
.code16
.section .text.match_rules,"ax"

# rule (config/rule_table.h)
.set RULE_VALUES, 0
.set RULE_OPEN, 8
.set RULE_OFFSETS, 9
.set RULE_FORMAT, 16
.set RULE_SIZE, 18
# register_slot (intercept/matcher_parts.h)
.set SLOT_OFFSET, 2
.set SLOT_IS_BYTE, 3
.set SLOT_REST, 4
.set SLOT_SHIFT, 3
.set REGISTER_MULTIPLIER, 14309
.set HASH_SHIFT, 11
.set FORMAT_LIMIT, 127
.set TEXT_SLOT_MASK, 15
.set ANY_WORD_TEXT, 0x7F
.set MARKS_IN_FRONT, 5      # intercept/message_marks.h: mark_time | mark_program
.set MARKED_FORMAT_SIZE, 168  # and marked_format_size

# Locals, below BP.
.set WORDS, -14         # the seven operand words
.set TEXT_WORDS, -15    # which words come from text operands
.set WORD_LIST, -20     # the words' place (0: none) while the marks are made
.set LOCALS, 20

.globl _Z11match_rulesPK4rule
_Z11match_rulesPK4rule:
    pushw %bp
    pushw %di
    pushw %si
    pushw %bx
    movw %sp, %bp
    subw $LOCALS, %sp
    movw %ax, %si
    testw %si, %si
    jz no_rule

# SI: the rule. AH first, alone; then the other bytes that are not open.
walk:
    cmpw $0, RULE_FORMAT(%si)
    je no_rule                     # the table's end
    movb RULE_OPEN(%si), %ch
    testb $1, %ch
    jnz 1f
    movb RULE_VALUES(%si), %al
    cmpb snapshot+19, %al          # AH
    jne next_rule
1:  notb %ch
    shrb $1, %ch                   # bit k - 1: byte k is fixed
    movw $1, %bx
    jmp 3f
2:  shrb $1, %ch
    jnc 4f
    movb RULE_VALUES(%bx,%si), %al
    movzbw pattern_fields(%bx), %di
    cmpb snapshot(%di), %al
    jne next_rule
4:  incw %bx
3:  testb %ch, %ch
    jnz 2b
    jmp fits
next_rule:
    addw $RULE_SIZE, %si
    jmp walk

no_rule:
    movl $empty_format, %eax
    xorl %edx, %edx
    movl $ANY_WORD_TEXT, %ecx
    calll _Z11log_messagePKcPKth
    jmp done

fits:
    andw $TEXT_SLOT_MASK, slot_index
    movb $0, TEXT_WORDS(%bp)
    xorl %edx, %edx                # no operand: no word list
    cmpb $0, RULE_OFFSETS(%si)
    je copy_format_text
    leaw WORDS(%bp), %di
    call evaluate_operands
    movb %al, TEXT_WORDS(%bp)
    leaw WORDS(%bp), %dx
    movzwl %dx, %edx

# Without the opening quote, at most 127 characters, without a closing quote that
# is the last character kept.
copy_format_text:
    pushl %edx
    movw RULE_FORMAT(%si), %si
    cmpb $0, (%si)
    je 1f
    incw %si
1:  movw %si, %di
    movw $FORMAT_LIMIT, %cx
    xorb %al, %al
    repne scasb
    jne 2f
    incw %cx                       # the NUL is not copied
2:  movw $FORMAT_LIMIT, %ax
    subw %cx, %ax
    movw %ax, %cx
    movw $format_copy, %di
    rep movsb
    movb $0, (%di)
    testw %ax, %ax
    jz 3f
    cmpb $'"', -1(%di)
    jne 3f
    movb $0, -1(%di)
3:  popl %edx
    movl $format_copy, %eax
    testb $MARKS_IN_FRONT, message_marks
    jz 4f
    cmpb $0, format_copy
    je 4f
    movl %edx, WORD_LIST(%bp)
    subw $MARKED_FORMAT_SIZE, %sp  # the buffer, given back at the end with the locals
    movzwl %sp, %eax
    calll marked_format_now
    movl WORD_LIST(%bp), %edx
4:  movzbl TEXT_WORDS(%bp), %ecx
    calll _Z11log_messagePKcPKth

done:
    movw %bp, %sp
    popw %bx
    popw %si
    popw %di
    popw %bp
    retl

# SI: a rule that has operands, DI: its seven words. The operands are evaluated
# from the last to the first, the words of the left-out ones 0; AL: the words that
# designate texts. Keeps SI; changes the other general registers.
evaluate_operands:
    pushw %bp
    subw $2, %sp
    movw %sp, %bp                  # 0(%bp): is_text of the operand in hand, 1(%bp): the text words
    movb $0, 1(%bp)
    pushw %di
    xorw %ax, %ax                  # every word 0 to begin with: the left-out ones stay so
    movw $7, %cx
    rep stosw
    leaw RULE_OFFSETS+6(%si), %di  # the last operand that the rule has: the last offset not 0
    movw $7, %cx
    std
    repe scasb
    cld
    movw %cx, %bx
    movw %bx, %di
    shlw $1, %di
    popw %ax
    addw %ax, %di                  # its word
1:  movzbw RULE_OFFSETS(%bx,%si), %ax
    addw RULE_FORMAT(%si), %ax
    pushw %si
    pushw %bx
    movw %ax, %si
    call register_value
    jnc 2f
    movzwl %si, %eax
    movzwl %bp, %edx
    calll text_operand_word
    popw %bx
    pushw %bx
    cmpb $0, (%bp)
    je 2f
    movb %bl, %cl
    movb $1, %dl
    shlb %cl, %dl
    orb %dl, 1(%bp)
2:  popw %bx
    popw %si
    movw %ax, (%di)
    subw $2, %di
    decw %bx
    jns 1b
    movb 1(%bp), %al
    addw $2, %sp
    popw %bp
    ret

# const uint16_t* rule_words(const rule& match, uint16_t words[7], text_word_set& text_words)
# (intercept/matcher.h), the words of a result's rule and of a kept call's: the rule
# in EAX, the words in EDX, where the text words go in ECX; returns the words, or 0
# for a rule without operands.
.globl _Z10rule_wordsRK4rulePtRh
_Z10rule_wordsRK4rulePtRh:
    pushw %bp
    pushw %di
    pushw %si
    pushw %bx
    pushw %cx
    pushw %dx
    movw %ax, %si
    andw $TEXT_SLOT_MASK, slot_index
    xorw %ax, %ax                  # no text words
    cmpb $0, RULE_OFFSETS(%si)
    je 1f
    movw %dx, %di
    call evaluate_operands
1:  popw %dx
    popw %bx
    movb %al, (%bx)
    xorl %eax, %eax
    cmpb $0, RULE_OFFSETS(%si)
    je 2f
    movzwl %dx, %eax
2:  popw %bx
    popw %si
    popw %di
    popw %bp
    retl

# SI: an operand's text. CF clear with its value in AX when it names a register,
# its case aside; CF set when not. Keeps SI and DI.
#
# Every letter of a register name is lower case, so a character c folds to a
# name's letter exactly when c | 20h is that letter: OR-ing 20h into the text
# decides as folding A to Z does, and a NUL becomes a blank, which no name has.
register_value:
    movw (%si), %ax
    orw $0x2020, %ax
    imulw $REGISTER_MULTIPLIER, %ax, %bx
    shrw $HASH_SHIFT, %bx
    shlw $SLOT_SHIFT, %bx
    cmpw register_hash_table(%bx), %ax
    jne not_register
    cmpb $0, register_hash_table+SLOT_REST(%bx)
    jne five_letters
    cmpb $0, 2(%si)
    jne not_register
value:
    movb register_hash_table+SLOT_IS_BYTE(%bx), %dl
    movzbw register_hash_table+SLOT_OFFSET(%bx), %bx
    movw snapshot(%bx), %ax
    testb %dl, %dl
    jz 1f
    xorb %ah, %ah
1:  clc
    ret
five_letters:
    movw 2(%si), %ax
    orw $0x2020, %ax
    cmpw register_hash_table+SLOT_REST(%bx), %ax
    jne not_register
    movb 4(%si), %al
    orb $0x20, %al
    cmpb register_hash_table+SLOT_REST+2(%bx), %al
    jne not_register
    cmpb $0, 5(%si)
    je value
not_register:
    stc
    ret

.section .rodata.match_rules,"a"
# Where AH, AL, BH, BL, CH, CL, DH and DL lie in the snapshot.
pattern_fields:
    .byte 19, 18, 13, 12, 17, 16, 15, 14
empty_format:
    .byte 0
