# The ui_folders_fixture test: CheckUiFolders.cmake on a small tree of its own. The tree as it is
# passes; an include from one screen's folder (or the kit's) into another screen's, injected in
# each spelling the compiler accepts, must fail the check and be named; includes of the own folder,
# the kit and other modules, however spelt, must not.
# cmake -D CHECK=<repo>/cmake/CheckUiFolders.cmake -D WORK=<scratch folder> -P CheckUiFoldersTest.cmake
cmake_minimum_required(VERSION 3.25)

set(folders common popover dashboard timeline)
set(screens popover dashboard timeline)
set(src "${WORK}/src")
file(REMOVE_RECURSE "${WORK}")
foreach(folder IN LISTS folders)
    file(WRITE "${src}/ui/${folder}/Part.h" "#pragma once\n#include \"ui/common/Part.h\"\n")
    file(WRITE "${src}/ui/${folder}/Part.cpp" "#include \"Part.h\"\n#include <QWidget>\n")
endforeach()
file(WRITE "${src}/ui/common/Part.h" "#pragma once\n#include <QWidget>\n")
file(WRITE "${src}/engine/Report.h" "#pragma once\n")

# Every case is a file of its own, so that one run of the check judges them all: each crossing
# must be named, and the files that stay inside must leave the check passing.
set(crossings "")
set(count 0)
function(inject list from subfolder text)
    math(EXPR n "${count} + 1")
    set(count ${n} PARENT_SCOPE)
    set(name "ui/${from}/${subfolder}Case${n}.cpp")
    file(WRITE "${src}/${name}" "${text}\n")
    list(APPEND ${list} "${name}|${text}")
    set(${list} "${${list}}" PARENT_SCOPE)
endfunction()

function(run_check out)
    execute_process(COMMAND "${CMAKE_COMMAND}" -D "SOURCE_ROOT=${src}" -P "${CHECK}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${out}_RESULT "${result}" PARENT_SCOPE)
    set(${out}_OUTPUT "${output}" PARENT_SCOPE)
endfunction()

run_check(clean)
if(NOT clean_RESULT EQUAL 0)
    message(FATAL_ERROR "the check fails on the clean tree:\n${clean_OUTPUT}")
endif()

# What may be included, however spelt: the own folder, the kit, other modules.
set(inside "")
foreach(from IN LISTS folders)
    foreach(allowed IN ITEMS
            "#include \"Part.h\"" "#include \"./Part.h\"" "#include \"ui/${from}/Part.h\""
            "#include <ui/${from}/Part.h>" "#include \"../common/Part.h\"" "#include \"ui/common/Part.h\""
            "#include \"../${from}/../common/Part.h\"" "#include \"engine/Report.h\""
            "#include \"../../engine/Report.h\"" "#include <QWidget>")
        inject(inside ${from} "" "${allowed}")
    endforeach()
endforeach()
run_check(allowed)
if(NOT allowed_RESULT EQUAL 0)
    message(FATAL_ERROR "the check fails on includes that stay inside:\n${allowed_OUTPUT}")
endif()
foreach(entry IN LISTS inside)
    string(REGEX REPLACE "\\|.*" "" name "${entry}")
    file(REMOVE "${src}/${name}")
endforeach()

foreach(from IN LISTS folders)
    foreach(to IN LISTS screens)
        if(to STREQUAL from)
            continue()
        endif()
        # A third folder to pass through on the way.
        set(via common)
        foreach(other IN LISTS screens)
            if(NOT other STREQUAL from AND NOT other STREQUAL to)
                set(via ${other})
            endif()
        endforeach()
        foreach(spelling IN ITEMS
                "#include \"../${to}/Part.h\"" "#include \"ui/${to}/Part.h\"" "#include <ui/${to}/Part.h>"
                "#include \"./../${via}/../${to}/Part.h\"" "#include \"../../ui/${to}/Part.h\""
                "  #  include \"../${to}/Part.h\"" "#include \"../${to}/Missing.h\""
                "#include \"../${to}/deep/../deep/Deep.h\"")
            inject(crossings ${from} "" "${spelling}")
        endforeach()
        # From a subfolder.
        inject(crossings ${from} "nested/" "#include \"../../${to}/Part.h\"")
    endforeach()
    file(WRITE "${src}/ui/${from}/deep/Deep.h" "#pragma once\n")
endforeach()

run_check(crossing)
set(missed "")
if(crossing_RESULT EQUAL 0)
    string(APPEND missed "  the check passed\n")
endif()
foreach(entry IN LISTS crossings)
    string(REGEX MATCH "^[^|]*" name "${entry}")
    string(FIND "${crossing_OUTPUT}" "  ${name}: " at)
    if(at EQUAL -1)
        string(REPLACE "${name}|" "${name}: " entry "${entry}")
        string(APPEND missed "  ${entry}\n")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(missed)
    message(FATAL_ERROR "the ui_folders check missed these crossings:\n${missed}")
endif()
list(LENGTH crossings crossing_count)
list(LENGTH inside inside_count)
message(STATUS "the ui_folders check named all ${crossing_count} crossings and passed ${inside_count} includes that stay inside")
