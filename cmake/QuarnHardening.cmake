# Hardening as Debian's dpkg-buildflags gives it: stack protector, fortified library functions,
# branch protection, format checks, a position-independent executable, read-only relocations
# bound at start. Each compiler flag is added only where the compiler takes it for the target
# (-fcf-protection is x86's branch protection, -mbranch-protection Arm's), so the build works on
# every architecture.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Adds each flag to the compile options of each language whose compiler accepts it, on top of
# the flags accepted before it (-Werror=format-security means something only after -Wformat).
function(quarn_add_checked_compile_options)
  foreach(lang C CXX)
    set(CMAKE_REQUIRED_FLAGS "")
    foreach(flag ${ARGN})
      string(MAKE_C_IDENTIFIER "QUARN_${lang}_ACCEPTS${flag}" var)
      if(lang STREQUAL "C")
        check_c_compiler_flag(${flag} ${var})
      else()
        check_cxx_compiler_flag(${flag} ${var})
      endif()
      if(${var})
        add_compile_options($<$<COMPILE_LANGUAGE:${lang}>:${flag}>)
        string(APPEND CMAKE_REQUIRED_FLAGS " ${flag}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Adds each flag to the link options where the linker accepts it.
function(quarn_add_checked_link_options)
  foreach(flag ${ARGN})
    string(MAKE_C_IDENTIFIER "QUARN_LINKER_ACCEPTS${flag}" var)
    check_linker_flag(CXX ${flag} ${var})
    if(${var})
      add_link_options(${flag})
    endif()
  endforeach()
endfunction()

macro(quarn_harden)
  quarn_add_checked_compile_options(-fstack-protector-strong -fcf-protection
                                    -mbranch-protection=standard -Wformat -Werror=format-security)
  # The fortified library functions need the optimiser to know the sizes of buffers.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  quarn_add_checked_link_options(-Wl,-z,relro -Wl,-z,now)
endmacro()

# CMake's own switch makes executables PIE and libraries PIC, each as its kind needs; a choice
# made on the command line (or by a shared build) stands.
if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
check_pie_supported(LANGUAGES C CXX)
