# The Windows build, for x86_64 or i686 (cmake/toolchains/windows-*.cmake):
# binrec.dll, txtrec.dll and recread.dll, linked statically so that they
# need only KERNEL32, msvcrt and the host's libmx, libmex and libmat; the
# stand-in's libmx.dll, libmex.dll and libmat.dll; recread.exe and recgen.exe;
# and the tests, which run under Wine (scripts/windows-tests.sh).

# 64-bit file offsets on both architectures: st_size, off_t and lseek of the
# C runtime are 32-bit otherwise, and a recording of 2 GiB or more reads as empty.
add_compile_definitions(_FILE_OFFSET_BITS=64 WIN32_LEAN_AND_MEAN)
# No DLL of the compiler's runtime (libstdc++, libgcc, winpthread) beside ours.
add_link_options(-static)

# The host's three libraries as the readers link them: import libraries made
# from the functions the readers need (host_boundary/lib*.def), so that a
# reader can import nothing else. The stand-in provides these DLLs for the
# tests; the numerical host provides them in use.
set(HOST_IMPORT_DIR ${CMAKE_BINARY_DIR}/host-imports)
file(MAKE_DIRECTORY ${HOST_IMPORT_DIR})
foreach(library mx mex mat)
  set(definition ${PROJECT_SOURCE_DIR}/host_boundary/lib${library}.def)
  set(import ${HOST_IMPORT_DIR}/lib${library}.lib)
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${definition} --dllname lib${library}.dll --output-lib ${import}
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "dlltool cannot make ${import} from ${definition}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${definition})
  add_library(${library} INTERFACE)
  target_link_libraries(${library} INTERFACE ${import})
endforeach()

add_subdirectory(runtime)
add_subdirectory(host_boundary)
add_subdirectory(core)
add_subdirectory(file_writer)
add_subdirectory(mat_encoders)
add_subdirectory(standalone)
add_subdirectory(binrec)
add_subdirectory(txtrec)

# The DLLs by their plain names, each exporting exactly the functions its
# exports.def lists, undecorated on both architectures (cdecl).
set_target_properties(binrec txtrec recread_library PROPERTIES PREFIX "" IMPORT_PREFIX "")
target_sources(binrec PRIVATE ${PROJECT_SOURCE_DIR}/binrec/exports.def)
target_sources(txtrec PRIVATE ${PROJECT_SOURCE_DIR}/txtrec/exports.def)
target_sources(recread_library PRIVATE ${PROJECT_SOURCE_DIR}/core/exports.def)

# The sample recordings the tests write, recgen.exe, and recread.exe.
add_subdirectory(samples)
add_subdirectory(tools)

if(RECREAD_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
