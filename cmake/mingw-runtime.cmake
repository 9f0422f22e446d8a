# The DLLs of mingw-w64's C++ runtime that every program and library of a
# Windows build needs beside it: found where the compiler has them, and
# installed beside the programs.
set(OSTREL_MINGW_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The compiler echoes the bare name of a file it does not have.
  if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
    get_filename_component(found "${found}" REALPATH)
    list(APPEND OSTREL_MINGW_RUNTIME_DLLS ${found})
  endif()
endforeach()
include(GNUInstallDirs)
install(FILES ${OSTREL_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
