# kestravane_program(<target> <resource files>...)
#
# The dialog program built from app/Kestravane.cpp and app/KestravaneDlg.cpp
# with the given resources: a Windows GUI program with a wide-character entry
# point, linked to the framework, the conversion and the system libraries it
# calls. Release builds are stripped. Kestravane.exe and the test's variant
# without a main dialog template are both made here.
function(kestravane_program target)
  add_executable(${target} WIN32
    ${CMAKE_SOURCE_DIR}/app/Kestravane.cpp ${CMAKE_SOURCE_DIR}/app/KestravaneDlg.cpp ${ARGN})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # The message maps store handlers of several signatures in one member
  # pointer type and convert them back before the call.
  target_compile_options(${target} PRIVATE -Wno-cast-function-type)
  target_link_options(${target} PRIVATE -municode $<$<CONFIG:Release>:-s>)
  target_link_libraries(${target} PRIVATE framework fitsconv comctl32 shell32 shlwapi ole32 uxtheme user32 gdi32)
endfunction()
