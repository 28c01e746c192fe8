# The ui_folders test: inside the ui module, the shared widget kit (ui/common) includes no window's
# folder, the main window and the timeline (ui/dashboard, ui/timeline) include nothing of the
# popover's folder, and the timeline nothing of the main window's: what they share lives in the kit.
# cmake -D SOURCE_ROOT=<repo>/src -P CheckUiFolders.cmake
cmake_minimum_required(VERSION 3.25)

set(rules
    "common:popover" "common:dashboard" "common:timeline"
    "dashboard:popover" "timeline:popover" "timeline:dashboard")

set(problems "")
foreach(rule IN LISTS rules)
    string(REPLACE ":" ";" pair "${rule}")
    list(GET pair 0 folder)
    list(GET pair 1 forbidden)
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_ROOT}/ui/${folder}/*.cpp" "${SOURCE_ROOT}/ui/${folder}/*.h")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]ui/${forbidden}/")
        foreach(line IN LISTS lines)
            file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${file}")
            string(STRIP "${line}" line)
            string(APPEND problems "  ${shown}: ${line} (ui/${folder} may not include ui/${forbidden})\n")
        endforeach()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "ui folders include across their layers:\n${problems}")
endif()
message(STATUS "ui folders: no include crosses the layers of the ui module")
