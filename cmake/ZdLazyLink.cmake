# Libraries linked on first use. A Debian library such as libavformat brings over a hundred
# other libraries into the process at its start (codecs, TLS, D-Bus...), and the dynamic loader
# binds every one of them before main: about 45 ms of the player's start for FFmpeg, libcurl and
# FluidSynth, which most runs never call, and a slower start of whatever the program opens
# later (the OpenGL driver looks its symbols up through every library in the process). The
# image and sound decoders, Theora and the font libraries cost some 10 ms more together; a
# start that shows no picture, plays no sound and draws no text calls none of them.
#
# zd_lazy_pkg(NAME) turns the imported target Zd::NAME (made by zd_pkg) into one that keeps the
# package's headers and flags but links, in place of its libraries, a jump table per library:
# every function the library exports is a symbol of ours that jumps through the table, whose
# entries first lead to ZdLazyResolve (platform/lazylink), which opens the library by its
# so-name and fills the entry. Calling code is unchanged. Only the library's functions are
# served; a program that uses one of its data symbols fails to link, which shows at once.
# x86-64 only (the jump tables are assembly); elsewhere, or with -DZD_LAZY_LINK=OFF, the
# libraries are linked as usual.

option(ZD_LAZY_LINK "Link FFmpeg, libcurl, FluidSynth and the decoder libraries on first use" ON)

set(ZD_LAZY_LINK_ACTIVE OFF)
if(ZD_LAZY_LINK AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_NM AND CMAKE_READELF)
  set(ZD_LAZY_LINK_ACTIVE ON)
  enable_language(ASM)
  add_library(zd_lazy_link_resolver STATIC ${PROJECT_SOURCE_DIR}/platform/lazylink/LazyLink.cpp)
  target_include_directories(zd_lazy_link_resolver PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(zd_lazy_link_resolver PRIVATE ${ZD_WARNINGS})
  target_link_libraries(zd_lazy_link_resolver PUBLIC ${CMAKE_DL_LIBS} platform_base)
endif()

# Writes the jump table of the shared library `path` to `out`; `id` names its record
# (zd_lazy_<id>_library).
function(zd_lazy_write_table path id out)
  execute_process(COMMAND ${CMAKE_READELF} -d ${path} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "zd_lazy_link: no so-name in ${path}")
  endif()
  set(soname ${CMAKE_MATCH_1})
  execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${path} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "zd_lazy_link: cannot list the symbols of ${path}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(names "")
  foreach(line IN LISTS lines)
    # Exported code only ("T"); the default version of a versioned name (@@), or no version.
    # C++ names (weak template copies in some C libraries) are left out: ours would clash.
    if(line MATCHES "^[0-9a-f]+ [Ti] ([A-Za-z][A-Za-z0-9_]*)(@@[A-Za-z0-9_.]+)?$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(LENGTH names count)
  if(count EQUAL 0)
    message(FATAL_ERROR "zd_lazy_link: no functions in ${path}")
  endif()
  set(p "zd_lazy_${id}")
  set(text "/* Jump table of ${soname}, written by cmake/ZdLazyLink.cmake. */\n")
  string(APPEND text "\t.section .note.GNU-stack,\"\",@progbits\n")
  string(APPEND text "\t.section .rodata.${p},\"a\",@progbits\n${p}_soname:\n\t.asciz \"${soname}\"\n")
  set(strings "")
  set(name_table "")
  set(slot_table "")
  set(jumps "")
  set(steps "")
  set(index 0)
  foreach(name IN LISTS names)
    string(APPEND strings "${p}_n${index}:\n\t.asciz \"${name}\"\n")
    string(APPEND name_table "\t.quad ${p}_n${index}\n")
    string(APPEND slot_table "\t.quad ${p}_s${index}\n")
    string(APPEND jumps "\t.globl ${name}\n\t.type ${name},@function\n${name}:\n\tjmp *${p}_slots+${index}*8(%rip)\n\t.size ${name},.-${name}\n")
    string(APPEND steps "${p}_s${index}:\n\tmovl $${index}, %r11d\n\tjmp ${p}_first\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND text "${strings}")
  string(APPEND text "\t.section .data.rel.ro.${p},\"aw\",@progbits\n\t.p2align 3\n${p}_names:\n${name_table}")
  string(APPEND text "\t.data\n\t.p2align 3\n\t.globl ${p}_library\n\t.type ${p}_library,@object\n${p}_library:\n")
  string(APPEND text "\t.quad ${p}_soname\n\t.quad ${p}_names\n\t.quad ${p}_slots\n\t.quad 0\n\t.size ${p}_library,32\n")
  string(APPEND text "${p}_slots:\n${slot_table}")
  string(APPEND text "\t.text\n${jumps}${steps}")
  # The first call of a function: every argument register (and %al, the vector-register count
  # of a variadic call) is kept across the resolver, then the call goes on to the real function
  # as if it had been called directly. %r11 carries the index in and the address out.
  string(APPEND text "${p}_first:\n\tpushq %rbp\n\tmovq %rsp, %rbp\n\tsubq $192, %rsp\n")
  set(offset 0)
  foreach(reg rdi rsi rdx rcx r8 r9 rax r10)
    string(APPEND text "\tmovq %${reg}, ${offset}(%rsp)\n")
    math(EXPR offset "${offset} + 8")
  endforeach()
  foreach(x RANGE 7)
    string(APPEND text "\tmovdqu %xmm${x}, ${offset}(%rsp)\n")
    math(EXPR offset "${offset} + 16")
  endforeach()
  string(APPEND text "\tleaq ${p}_library(%rip), %rdi\n\tmovl %r11d, %esi\n\tcall ZdLazyResolve@PLT\n\tmovq %rax, %r11\n")
  set(offset 0)
  foreach(reg rdi rsi rdx rcx r8 r9 rax r10)
    string(APPEND text "\tmovq ${offset}(%rsp), %${reg}\n")
    math(EXPR offset "${offset} + 8")
  endforeach()
  foreach(x RANGE 7)
    string(APPEND text "\tmovdqu ${offset}(%rsp), %xmm${x}\n")
    math(EXPR offset "${offset} + 16")
  endforeach()
  string(APPEND text "\tleave\n\tjmp *%r11\n")
  # Rewritten only when it changes, so a new configure does not rebuild every program.
  set(old "")
  if(EXISTS ${out})
    file(READ ${out} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${out} "${text}")
  endif()
endfunction()

# zd_lazy_pkg(NAME): Zd::NAME, made by zd_pkg(NAME ...), links its libraries on first use.
function(zd_lazy_pkg target)
  if(NOT ZD_LAZY_LINK_ACTIVE)
    add_library(Zd::${target} ALIAS PkgConfig::${target})
    return()
  endif()
  set(lazy zd_lazy_${target})
  set(sources "")
  foreach(path IN LISTS ${target}_LINK_LIBRARIES)
    get_filename_component(real ${path} REALPATH)
    get_filename_component(file ${path} NAME_WE)
    string(REGEX REPLACE "^lib" "" id ${file})
    string(MAKE_C_IDENTIFIER ${id} id)
    set(out ${CMAKE_BINARY_DIR}/lazylink/${id}.S)
    zd_lazy_write_table(${real} ${id} ${out})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${real})
    list(APPEND sources ${out})
  endforeach()
  add_library(${lazy} STATIC ${sources})
  target_link_libraries(${lazy} PUBLIC zd_lazy_link_resolver)
  # The package's headers and compile flags, without its libraries.
  add_library(${lazy}_headers INTERFACE)
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value PkgConfig::${target} ${property})
    if(value)
      set_property(TARGET ${lazy}_headers PROPERTY ${property} "${value}")
    endif()
  endforeach()
  target_link_libraries(${lazy} PUBLIC ${lazy}_headers)
  add_library(Zd::${target} ALIAS ${lazy})
endfunction()
