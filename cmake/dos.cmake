# The DOS build: MIRVEX.EXE and the DOS test programs, made with the host's g++ in
# 16-bit mode and GNU ld with our own linker script. No C runtime is involved.

set(MIRVEX_DOS_OUTPUT ${CMAKE_BINARY_DIR}/dos)
set(DOS_OBJECTS_DIR ${MIRVEX_DOS_OUTPUT}/obj)
set(DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/src/platform/dos/mirvex.ld)
# Real mode has no use for 16-byte stack alignment, and its padding costs resident
# code: -mpreferred-stack-boundary=2. Arguments go in registers (-mregparm=3), which
# is smaller and faster; the routines written in assembly say stack_arguments.
# -fomit-frame-pointer frees EBP for the compiled code: less code, fewer spills.
set(DOS_CXX_FLAGS -m16 -march=i386 -Os -fomit-frame-pointer -mpreferred-stack-boundary=2 -mregparm=3 -std=c++17 -ffreestanding -fno-exceptions -fno-rtti
    -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics
    -fcf-protection=none -fno-delete-null-pointer-checks -fno-tree-loop-distribute-patterns -fno-gnu-unique
    -nostdlib -ffunction-sections -fdata-sections ${MIRVEX_WARNINGS}
    -DMIRVEX_DOS_BUILD -I${CMAKE_SOURCE_DIR}/src)

file(GLOB DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/platform/dos/*.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/dos/*.S)
list(FILTER DOS_PLATFORM_SOURCES EXCLUDE REGEX "/start\\.S$")
# The formatter's fast path, match_rules, log_message and escape_bytes are assembly here
# (platform/dos/formatter_fast.S, match_rules.S, log_message.S, escape_bytes.S), not the
# portable ones.
set(DOS_CORE_SOURCES ${MIRVEX_CORE_SOURCES})
list(FILTER DOS_CORE_SOURCES EXCLUDE REGEX "/src/intercept/(formatter_fast|match_rules|log_message|escape_bytes)\\.cpp$")
# The profile checker is a host program.
list(FILTER DOS_CORE_SOURCES EXCLUDE REGEX "/src/run/profile_check\\.cpp$")

# Compiles one source for DOS; the object's path goes into OUT_VAR.
function(dos_object source out_var)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    string(REPLACE "/" "_" flat ${relative})
    set(object ${DOS_OBJECTS_DIR}/${flat}.o)
    get_filename_component(extension ${source} EXT)
    if(extension STREQUAL ".S")
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_OBJECTS_DIR}
            COMMAND as --32 -I ${CMAKE_SOURCE_DIR}/src/platform/dos -o ${object} ${source}
            DEPENDS ${source} ${CMAKE_SOURCE_DIR}/src/platform/dos/entry_frame.inc VERBATIM)
    else()
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_OBJECTS_DIR}
            COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
            DEPFILE ${object}.d
            DEPENDS ${source} VERBATIM)
    endif()
    set(${out_var} ${object} PARENT_SCOPE)
endfunction()

set(DOS_LIBRARY_OBJECTS)
foreach(source ${DOS_CORE_SOURCES} ${DOS_PLATFORM_SOURCES})
    dos_object(${source} object)
    list(APPEND DOS_LIBRARY_OBJECTS ${object})
endforeach()
dos_object(${CMAKE_SOURCE_DIR}/src/platform/dos/start.S DOS_START_OBJECT)

set(DOS_LIBRARY ${DOS_OBJECTS_DIR}/libmirvex_dos.a)
add_custom_command(OUTPUT ${DOS_LIBRARY}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${DOS_LIBRARY}
    COMMAND ar rcs ${DOS_LIBRARY} ${DOS_LIBRARY_OBJECTS}
    DEPENDS ${DOS_LIBRARY_OBJECTS} VERBATIM)

set(DOS_PROGRAMS)

# Links one DOS program from its own sources and whatever it needs of the library;
# DOS_LINK_OPTIONS, when set by the caller, go to the linker too.
function(dos_program name)
    set(objects)
    foreach(source ${ARGN})
        dos_object(${source} object)
        list(APPEND objects ${object})
    endforeach()
    dos_link(${name} ${objects})
    set(DOS_PROGRAMS ${DOS_PROGRAMS} ${MIRVEX_DOS_OUTPUT}/${name} PARENT_SCOPE)
endfunction()

# The link goes through ELF: written straight as a flat binary, ld neither drops
# unused sections nor merges equal strings. objcopy then lays the loaded sections
# out at their load addresses, header first.
function(dos_link name)
    set(program ${MIRVEX_DOS_OUTPUT}/${name})
    add_custom_command(OUTPUT ${program}
        COMMAND ld -m elf_i386 --oformat elf32-i386 -z noexecstack --gc-sections -T ${DOS_LINKER_SCRIPT}
                -Map ${program}.map ${DOS_LINK_OPTIONS}
                -o ${program}.elf ${DOS_START_OBJECT} ${ARGN} --start-group ${DOS_LIBRARY} --end-group
        COMMAND objcopy -O binary ${program}.elf ${program}
        DEPENDS ${DOS_START_OBJECT} ${ARGN} ${DOS_LIBRARY} ${DOS_LINKER_SCRIPT} VERBATIM)
endfunction()

# A .COM program from one assembly source, loaded at offset 100h.
function(dos_com_program name source)
    set(program ${MIRVEX_DOS_OUTPUT}/${name})
    dos_object(${source} object)
    add_custom_command(OUTPUT ${program}
        COMMAND ld -m elf_i386 -Ttext=0x100 --oformat binary -e 0x100 -o ${program} ${object}
        DEPENDS ${object} VERBATIM)
    set(DOS_PROGRAMS ${DOS_PROGRAMS} ${program} PARENT_SCOPE)
endfunction()

dos_object(${CMAKE_SOURCE_DIR}/src/run/main.cpp main_object)
dos_link(MIRVEX.EXE ${main_object})
# A test program: MIRVEX.EXE as a processor before the 80386 runs it, the processor
# check linked to take its refusal path (DOSBox emulates nothing older).
set(DOS_LINK_OPTIONS --defsym=processor_check_refuses=1)
dos_link(OLDCPU.EXE ${main_object})
unset(DOS_LINK_OPTIONS)
list(APPEND DOS_PROGRAMS ${MIRVEX_DOS_OUTPUT}/MIRVEX.EXE ${MIRVEX_DOS_OUTPUT}/OLDCPU.EXE)

# Test programs: tests/dos/name.cpp becomes NAME.EXE, tests/dos/name.com.S NAME.COM.
file(GLOB DOS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dos/*.cpp)
foreach(source ${DOS_TEST_SOURCES})
    get_filename_component(stem ${source} NAME_WE)
    string(TOUPPER ${stem} upper)
    dos_program(${upper}.EXE ${source})
endforeach()
file(GLOB DOS_COM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dos/*.com.S)
foreach(source ${DOS_COM_SOURCES})
    get_filename_component(stem ${source} NAME_WE)
    string(TOUPPER ${stem} upper)
    dos_com_program(${upper}.COM ${source})
endforeach()

add_custom_target(dos_programs ALL DEPENDS ${DOS_PROGRAMS})
