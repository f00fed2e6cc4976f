# vork_dos_com(NAME SOURCES... [STACK_BYTES N] [DEFINES NAME=VALUE...]): builds
# dos/NAME.COM in the build tree, a tiny-model .COM for a real PC made with g++ -m16 from
# C++ sources and the real-mode start-up. The program's entry is extern "C" int DosMain().
# Defines the target dos_NAME.
# Needs VORK_DOS_TOOLCHAIN (dosbuild/CMakeLists.txt).
function(vork_dos_com name)
  set(cxx_flags
      -std=c++20 -m16 -march=i386 -Os -fomit-frame-pointer -mregparm=3
      -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-stack-protector
      -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-common
      -ffunction-sections -fdata-sections
      -Wall -Wextra -Wno-missing-field-initializers
      -I${CMAKE_SOURCE_DIR})
  if(VORK_WERROR)
    list(APPEND cxx_flags -Werror)
  endif()
  set(start_source ${CMAKE_SOURCE_DIR}/platform/dos/start.asm)
  set(runtime_sources ${CMAKE_SOURCE_DIR}/platform/dos/pc_dos.cpp
                       ${CMAKE_SOURCE_DIR}/platform/dos/runtime.cpp)
  set(linker_script ${CMAKE_SOURCE_DIR}/dosbuild/com.ld)
  cmake_parse_arguments(ARG "" "STACK_BYTES" "SOURCES;DEFINES" ${ARGN})
  foreach(define ${ARG_DEFINES})
    list(APPEND cxx_flags -D${define})
  endforeach()
  set(objects_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.dos)
  set(objects)
  set(start_object ${objects_dir}/start.o)
  add_custom_command(
    OUTPUT ${start_object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${objects_dir}
    COMMAND ${NASM_EXECUTABLE} -f elf32 -o ${start_object} ${start_source}
    DEPENDS ${start_source}
    COMMENT "Assembling the real-mode start-up for ${name}.COM"
    VERBATIM)
  list(APPEND objects ${start_object})
  foreach(source ${ARG_SOURCES} ${runtime_sources})
    get_filename_component(source_path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source_path})
    string(REPLACE "/" "_" object_name ${relative})
    set(object ${objects_dir}/${object_name}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objects_dir}
      COMMAND ${CMAKE_CXX_COMPILER} ${cxx_flags} -MD -MF ${object}.d -c ${source_path}
              -o ${object}
      DEPENDS ${source_path}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} for the real-mode build"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  if(NOT ARG_STACK_BYTES)
    set(ARG_STACK_BYTES 0x1800)
  endif()
  set(stack_option -Wl,--defsym=STACK_BYTES=${ARG_STACK_BYTES})
  set(elf ${objects_dir}/${name}.elf)
  set(com ${VORK_DOS_DIR}/${name}.COM)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VORK_DOS_DIR}
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -nostdlib -static -no-pie -Wl,-T,${linker_script}
            -Wl,--gc-sections -Wl,--build-id=none -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments
            -Wl,--fatal-warnings -Wl,-Map,${objects_dir}/${name}.map ${stack_option}
            -o ${elf} ${objects}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${com}
    COMMAND ${CMAKE_COMMAND} -DCOM=${com} -P ${CMAKE_SOURCE_DIR}/dosbuild/CheckComSize.cmake
    DEPENDS ${objects} ${linker_script} ${CMAKE_SOURCE_DIR}/dosbuild/CheckComSize.cmake
    COMMENT "Linking ${name}.COM"
    VERBATIM)
  add_custom_target(dos_${name} ALL DEPENDS ${com})
endfunction()
