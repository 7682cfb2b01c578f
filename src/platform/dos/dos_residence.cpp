// Where the resident part goes, decided once the profile is loaded, and the work
// block of a start-up whose own block is too small. All of it runs before the move
// and is start-up code, left behind with the rest.
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"

extern "C" {
stack_arguments void dos_move_resident(uint16_t code_target, uint16_t code_bytes, uint16_t data_target,
                                       uint16_t data_from, uint16_t data_bytes);
}

namespace {

constexpr uint16_t upper_memory_segment = 0xA000;
constexpr uint16_t psp_paragraphs = 0x10;
constexpr uint16_t data_segment_paragraphs = 0x1000;

// A block of `paragraphs` taken with the strategy and link given, or 0 when it is
// not where `in_upper_memory` says (a DOS may give low memory for a high request);
// the strategy and link found are put back at once.
uint16_t take_block(uint16_t paragraphs, uint16_t strategy, uint16_t link, bool in_upper_memory) {
    memory_strategy found = current_strategy();
    if (found.strategy < 0 || (found.link < 0 && link != 0)) return 0;
    // The link (AL of 5802h) is set only where it differs: a DOS without upper
    // memory reports it off but refuses to set it, even to off.
    bool link_as_asked = found.link < 0 || (found.link & 0xFF) == link || plain_memory_call(0x5803, link) >= 0;
    int32_t block = -1;
    if (link_as_asked && plain_memory_call(0x5801, strategy) >= 0) {
        block = plain_memory_call(0x4800, paragraphs);
    }
    put_back_strategy(found);
    if (block >= 0 && (block >= upper_memory_segment) != in_upper_memory) {
        release_block(static_cast<uint16_t>(block));
        return 0;
    }
    return block >= 0 ? static_cast<uint16_t>(block) : 0;
}

// A block of `paragraphs` in upper memory (link on, high memory only, first fit), or 0.
uint16_t take_upper_block(uint16_t paragraphs) { return take_block(paragraphs, 0x40, 1, true); }

// A block of `paragraphs` at the top of conventional memory (link off, last fit), or
// 0: what stays of us in conventional memory lies above the child, which then loads
// where it loads alone.
uint16_t take_top_block(uint16_t paragraphs) { return take_block(paragraphs, 0x02, 0, false); }

uint16_t paragraphs_of(uint32_t bytes) { return static_cast<uint16_t>((bytes + 15) / 16); }

// ---- Memory control blocks and the PSP, read and written in place ---------------
// A block's control block is the paragraph before it: its type ('M', or 'Z' for
// the last), the owner's PSP at 1, the size in paragraphs at 3, the program's name
// at 8 (DOS 4 and later).

uint16_t peek_word(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(peek_real_byte(segment, offset) | peek_real_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void poke_word(uint16_t segment, uint16_t offset, uint16_t value) { poke_real_word(segment, offset, value); }

uint16_t control_block(uint16_t block) { return static_cast<uint16_t>(block - 1); }
uint16_t block_owner(uint16_t block) { return peek_word(control_block(block), 1); }
void set_block_owner(uint16_t block, uint16_t owner) { poke_word(control_block(block), 1, owner); }

bool is_block_of(uint16_t block, uint16_t owner) {
    uint8_t type = peek_real_byte(control_block(block), 0);
    return (type == 'M' || type == 'Z') && block_owner(block) == owner;
}

constexpr uint16_t psp_memory_top = 0x02;
constexpr uint16_t psp_environment = 0x2C;
constexpr uint16_t psp_handle_table_pointer = 0x34;  // far pointer, normally PSP:0018h
constexpr uint16_t psp_handle_table = 0x18;
constexpr uint16_t psp_dta = 0x80;

uint16_t environment_segment() { return peek_word(dos_psp_segment, psp_environment); }

// The environment's block, when it is a block of ours in conventional memory.
bool environment_is_ours() {
    uint16_t environment = environment_segment();
    return environment != 0 && is_block_of(environment, dos_psp_segment);
}

bool environment_is_ours_and_low() { return environment_is_ours() && environment_segment() < upper_memory_segment; }

// A copy of the environment's block in upper memory, else (`or_top`) at the top of
// conventional memory, or 0.
uint16_t copy_environment_up(bool or_top = false) {
    uint16_t environment = environment_segment();
    uint16_t size = memory_block_size(environment);
    uint16_t copy = take_upper_block(size);
    if (copy == 0 && or_top) copy = take_top_block(size);
    if (copy != 0) dos_copy_paragraphs(copy, environment, size);
    return copy;
}

// The process goes on at `psp`, the first paragraphs of its upper block: the PSP is
// copied whole (the termination, Ctrl-C and critical-error addresses that DOS puts
// back at the exit, the parent, the handle table and its size, the stack that DOS
// saved at our start, the command tail), then what belongs to the block is set: the
// top of its memory, the environment, the handle table's address when it was the
// PSP's own, the program's name. Both blocks get the new PSP as their owner, DOS is
// told the new PSP and DTA, and the old environment is given back; the old PSP's
// block goes once nothing runs there.
void become_process_at(uint16_t psp, uint16_t environment) {
    uint16_t old_psp = dos_psp_segment;
    uint16_t old_environment = environment_segment();
    dos_copy_paragraphs(psp, old_psp, psp_paragraphs);
    poke_word(psp, psp_memory_top, static_cast<uint16_t>(psp + memory_block_size(psp)));
    poke_word(psp, psp_environment, environment);
    if (peek_word(old_psp, psp_handle_table_pointer) == psp_handle_table &&
        peek_word(old_psp, static_cast<uint16_t>(psp_handle_table_pointer + 2)) == old_psp) {
        poke_word(psp, static_cast<uint16_t>(psp_handle_table_pointer + 2), psp);
    }
    for (uint16_t at = 8; at < 16; at = static_cast<uint16_t>(at + 2)) {
        poke_word(control_block(psp), at, peek_word(control_block(old_psp), at));
    }
    set_block_owner(psp, psp);
    set_block_owner(environment, psp);
    dos_registers r = dos_function(0x5000);
    r.bx = psp;
    dos_call(r);
    r = dos_function(0x1A00);
    r.ds = psp;
    r.dx = psp_dta;
    dos_call(r);
    dos_psp_segment = psp;
    if (old_environment != environment) release_block(old_environment);
}

// LH put the PSP high but left the environment low: it follows.
void move_environment_up() {
    if (!environment_is_ours_and_low()) return;
    uint16_t old_environment = environment_segment();
    uint16_t copy = copy_environment_up();
    if (copy == 0) return;
    poke_word(dos_psp_segment, psp_environment, copy);
    release_block(old_environment);
}

// A block for the PSP and `resident_paras` (upper memory, else with `or_top` the top
// of conventional memory), and one for the environment (the one it has when it is
// already high, as a DOS's LH may leave it while it loads the program low; else a
// copy, up or at the top); 0 unless both were had.
uint16_t take_process_blocks(uint16_t resident_paras, uint16_t* environment, bool or_top) {
    auto paras = static_cast<uint16_t>(psp_paragraphs + resident_paras);
    uint16_t psp = take_upper_block(paras);
    if (psp == 0 && or_top) psp = take_top_block(paras);
    bool high = environment_segment() >= upper_memory_segment;
    *environment = psp == 0 ? 0 : high ? environment_segment() : copy_environment_up(or_top);
    if (*environment == 0 && psp != 0) {
        release_block(psp);
        psp = 0;
    }
    return psp;
}

}  // namespace

bool move_to_work_block(uint32_t data_end) {
    plain_int21 = get_vector(0x21);
    auto code_bytes = static_cast<uint16_t>(reinterpret_cast<uint32_t>(__code_end));
    auto code_paras = static_cast<uint16_t>(code_bytes / 16);
    // Conventional memory only, so that upper memory stays free for the resident part.
    memory_strategy found = current_strategy();
    if (found.link >= 0) plain_memory_call(0x5803, 0);
    if (found.strategy >= 0) plain_memory_call(0x5801, 0);
    int32_t block = plain_memory_call(0x4800, static_cast<uint16_t>(code_paras + data_segment_paragraphs));
    put_back_strategy(found);
    if (block < 0) return false;
    auto work = static_cast<uint16_t>(block);
    note_code_ran_at(code_segment());
    note_code_ran_at(work);
    dos_move_resident(work, code_bytes, static_cast<uint16_t>(work + code_paras), 0,
                      static_cast<uint16_t>(paragraphs_of(data_end) * 16));
    rewrite_code_pages(static_cast<uint16_t>(dos_psp_segment + psp_paragraphs),
                       static_cast<uint16_t>(dos_psp_segment + memory_block_size(dos_psp_segment)));
    dos_registers r = dos_function(0x4A00);
    r.es = dos_psp_segment;
    r.bx = psp_paragraphs;
    dos_call(r);
    work_block = work;
    return true;
}

// When conventional memory holds our PSP, the PSP, the environment and the whole
// resident part go into upper memory when two blocks there hold them, and nothing
// of us stays low. Else the data goes up when it fits there alone, and the PSP, the
// environment and the rest go to the top of conventional memory: the child then
// loads where it loads alone in every layout. Where neither can be had (an
// environment that is not ours, no room at the top), as far as upper memory allows
// the resident part goes up whole, or its data alone, with the resident code left
// low; else both stay low and the data moves down over the start-up code.
residence plan_residence(uint32_t heap_end, uint16_t code_bytes, uint16_t data_from) {
    plain_int21 = get_vector(0x21);
    uint16_t home = work_block != 0 ? work_block : dos_psp_segment;
    uint16_t low_code = code_segment();
    residence plan{};
    plan.code_bytes = code_bytes;
    plan.data_from = data_from;
    uint32_t data_end = static_cast<uint32_t>(paragraphs_of(heap_end)) * 16;
    plan.data_bytes = static_cast<uint16_t>(data_end - plan.data_from);
    auto code_paras = static_cast<uint16_t>(plan.code_bytes / 16);
    auto data_paras = static_cast<uint16_t>(plan.data_bytes / 16);
    plan.code_target = low_code;
    uint16_t data_block = 0;  // where the resident data begins, when it leaves its place
    uint16_t new_psp = 0;
    uint16_t new_environment = 0;
    if (low_code < upper_memory_segment) {
        bool process_moves = dos_psp_segment < upper_memory_segment && environment_is_ours();
        if (process_moves) {
            new_psp = take_process_blocks(static_cast<uint16_t>(code_paras + data_paras), &new_environment, false);
            if (new_psp == 0) {
                data_block = take_upper_block(data_paras);
                auto top_paras = static_cast<uint16_t>(code_paras + (data_block != 0 ? 0 : data_paras));
                new_psp = take_process_blocks(top_paras, &new_environment, true);
                if (new_psp == 0 && data_block != 0) {
                    release_block(data_block);
                    data_block = 0;
                }
            }
        }
        if (new_psp != 0) {
            plan.code_target = static_cast<uint16_t>(new_psp + psp_paragraphs);
            if (data_block == 0) data_block = static_cast<uint16_t>(plan.code_target + code_paras);
        } else {
            uint16_t block = take_upper_block(static_cast<uint16_t>(code_paras + data_paras));
            if (block != 0) {
                plan.code_target = block;
                data_block = static_cast<uint16_t>(block + code_paras);
            } else {
                data_block = take_upper_block(data_paras);
            }
        }
    }
    uint16_t data_start = data_block != 0 ? data_block : static_cast<uint16_t>(low_code + code_paras);
    plan.data_target = static_cast<uint16_t>(data_start - plan.data_from / 16);
    // The block that holds our PSP, or what stays low, is sized once more right
    // before the child starts, as it always was: a log of INT 21h shows the same calls
    // wherever the monitor lives.
    plan.kept_block = home;
    if (new_psp != 0) {
        plan.left_blocks[0] = dos_psp_segment;
        become_process_at(new_psp, new_environment);
        plan.kept_block = new_psp;
        plan.kept_paragraphs = memory_block_size(new_psp);
    } else if (plan.code_target != low_code) {
        plan.kept_paragraphs = psp_paragraphs;
        if (dos_psp_segment >= upper_memory_segment) move_environment_up();
    } else if (data_block != 0) {
        plan.kept_paragraphs = static_cast<uint16_t>(low_code - home + code_paras);
    } else {
        plan.kept_paragraphs = static_cast<uint16_t>(plan.data_target - home + data_end / 16);
    }
    // The work block was left whole, or keeps what stays low of the resident part.
    if (work_block != 0 && plan.code_target != low_code) {
        plan.left_blocks[1] = work_block;
        if (new_psp == 0) plan.kept_block = dos_psp_segment;
    }
    return plan;
}
