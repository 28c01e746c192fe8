# Fails when one of the programs given loads Qt Gui, Qt D-Bus, X or D-Bus libraries.
# cmake -P CheckNoDesktopLinks.cmake PROGRAM...
cmake_minimum_required(VERSION 3.25)

set(programs "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 3 ${last})
    list(APPEND programs "${CMAKE_ARGV${i}}")
endforeach()
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${programs} RESOLVED_DEPENDENCIES_VAR resolved
     UNRESOLVED_DEPENDENCIES_VAR unresolved)
set(desktop "")
foreach(library IN LISTS resolved unresolved)
    get_filename_component(name "${library}" NAME)
    if(name MATCHES "^lib(Qt6Gui|Qt6DBus|Qt6Widgets|xcb|X11|dbus-1)[.-]")
        list(APPEND desktop "${name}")
    endif()
endforeach()
if(desktop)
    message(FATAL_ERROR "The data side loads desktop libraries: ${desktop}")
endif()
message(STATUS "no desktop libraries in ${programs}")
