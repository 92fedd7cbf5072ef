# The flags that Debian's dpkg-buildflags gives a package by default, for
# every target of every build whose compiler and linker have them: each flag
# is tried on this toolchain and used only where it works (no control-flow
# protection off x86, for example).
#
# The hardening (-DVORNIK_HARDENING=OFF builds without it, to measure what
# it costs: bench/run --program):
#
#   -D_FORTIFY_SOURCE=2          bounds-checked variants of the C library's
#                                string and output functions; it needs the
#                                optimizer, and not with AddressSanitizer,
#                                which checks those calls itself and misses
#                                the checked variants
#   -fstack-protector-strong     a canary in every frame that holds an array
#                                or whose address is taken
#   -fstack-clash-protection     large frames probed page by page
#   -fcf-protection              indirect-branch and shadow-stack markings
#                                (x86 only)
#   -Wformat -Werror=format-security
#   -fPIE, -pie                  position-independent executables (the
#                                default of Debian's compilers; stated, so
#                                that a compiler without that default does
#                                it too)
#   -Wl,-z,relro -Wl,-z,now      relocations read-only after start, every
#                                symbol bound at start
#
# And for reproducible builds, -ffile-prefix-map=SOURCE=. : the source tree's
# path becomes "." in the programs' debugging information, and so in the
# build ID that is made from it, so that the same sources give the same
# programs (and packages) in any checkout.
#
# What it adds is on the target given, vornik_settings, which every target
# links.
option(VORNIK_HARDENING "Build with Debian's default hardening flags" ON)

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

function(vornik_debian_flags target)
  check_cxx_compiler_flag(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. VORNIK_CXX_HAS_FILE_PREFIX_MAP)
  if(VORNIK_CXX_HAS_FILE_PREFIX_MAP)
    target_compile_options(${target} INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
  endif()
  if(NOT VORNIK_HARDENING)
    return()
  endif()
  # -Werror=format-security is ignored, with a warning, without -Wformat.
  set(CMAKE_REQUIRED_FLAGS -Wformat)
  set(compile_flags)
  foreach(flag -fPIE -fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat
               -Werror=format-security)
    string(MAKE_C_IDENTIFIER "VORNIK_CXX_HAS${flag}" result)
    check_cxx_compiler_flag(${flag} ${result})
    if(${result})
      list(APPEND compile_flags ${flag})
    endif()
  endforeach()
  set(link_flags)
  foreach(flag -pie -Wl,-z,relro -Wl,-z,now)
    string(MAKE_C_IDENTIFIER "VORNIK_LD_HAS${flag}" result)
    check_linker_flag(CXX ${flag} ${result})
    if(${result})
      list(APPEND link_flags ${flag})
    endif()
  endforeach()
  target_compile_options(${target} INTERFACE ${compile_flags})
  target_link_options(${target} INTERFACE ${link_flags})
  if(NOT VORNIK_SANITIZE MATCHES "^(address|fuzzer)$")
    target_compile_definitions(${target} INTERFACE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    list(PREPEND compile_flags "-D_FORTIFY_SOURCE=2 (optimized builds)")
  endif()

  list(JOIN compile_flags " " compile_text)
  list(JOIN link_flags " " link_text)
  message(STATUS "Hardening: ${compile_text} ${link_text}")
endfunction()
