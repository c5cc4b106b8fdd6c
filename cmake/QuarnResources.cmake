# Resources: files embedded in a program, found at run time by name or number through
# TResourceStream (platform/Resources.h).
#
# quarn_embed_resources(TARGET RESOURCES <name or number> <file> ...)
# Each file becomes a generated source of TARGET holding its bytes; a name made only of digits
# is the resource's number, any other its name. The file is re-embedded when it changes.
#
# Run as a script (cmake -P) it writes one such source: -DIN=<file> -DOUT=<source> -DNAME=<name>.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IN}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  if(size EQUAL 0)
    set(bytes "0")
  endif()
  if(NAME MATCHES "^[0-9]+$")
    set(registration "\"\", ${NAME}")
  else()
    set(registration "\"${NAME}\", 0")
  endif()
  file(WRITE "${OUT}"
    "// Generated from ${IN}.\n"
    "#include \"platform/Resources.h\"\n"
    "namespace {\n"
    "const uint8_t kData[] = {${bytes}};\n"
    "const TResourceRegistration kRegistration(${registration}, kData, ${size});\n"
    "}  // namespace\n")
  return()
endif()

set(QUARN_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quarn_embed_resources target)
  cmake_parse_arguments(R "" "" "RESOURCES" ${ARGN})
  list(LENGTH R_RESOURCES count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET R_RESOURCES ${i} name)
    list(GET R_RESOURCES ${j} file)
    get_filename_component(file ${file} ABSOLUTE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resource_${name}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DNAME=${name}
              -P ${QUARN_RESOURCES_SCRIPT}
      DEPENDS ${file} ${QUARN_RESOURCES_SCRIPT}
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
  endforeach()
endfunction()
