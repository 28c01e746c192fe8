# The app, the tools and the benchmarks as ./run.sh configures them (its compiler, Release, no tests
# and no test hooks), every file compiled on its own without precompiled headers, warnings as
# errors: a benchmark or tool that no longer compiles, a file that lacks an include it needs, or a
# warning of run.sh's compiler fails it. The compiler checks each file and writes nothing
# (-fsyntax-only), at a fraction of a build's cost.
# cmake -D SOURCE=<repo> -D WORK=<scratch folder> -P CheckReleaseBuild.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/RunShOptions.cmake")
vantorix_run_sh_options(options "${SOURCE}")

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" ${options}
                        -DVANTORIX_BENCH=ON -DVANTORIX_WERROR=ON -DVANTORIX_PCH=OFF
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring as run.sh does failed:\n${output}")
endif()
file(STRINGS "${WORK}/CMakeCache.txt" build_type REGEX "^CMAKE_BUILD_TYPE:")
string(REGEX REPLACE "^[^=]*=" "" build_type "${build_type}")
file(STRINGS "${WORK}/CMakeCache.txt" ninja REGEX "^CMAKE_MAKE_PROGRAM:")
string(REGEX REPLACE "^[^=]*=" "" ninja "${ninja}")

# One Ninja file: moc for every target first (the tree's own build would wait for the libraries
# beneath each target), then every file, side by side.
function(ninja_escape out text)
    string(REPLACE "$" "$$" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
set(ninja_file "rule run\n  command = $cmd\n  description = $what\n")
file(GLOB_RECURSE infos LIST_DIRECTORIES false "${WORK}/*/AutogenInfo.json")
set(mocs "")
foreach(info IN LISTS infos)
    get_filename_component(target "${info}" DIRECTORY)
    get_filename_component(target "${target}" NAME)
    ninja_escape(command "\"${CMAKE_COMMAND}\" -E cmake_autogen \"${info}\" ${build_type}")
    string(APPEND ninja_file "build moc/${target}: run\n  cmd = ${command}\n  what = moc: ${target}\n")
    list(APPEND mocs moc/${target})
endforeach()
string(REPLACE ";" " " mocs "${mocs}")

file(READ "${WORK}/compile_commands.json" commands)
string(JSON entries LENGTH "${commands}")
math(EXPR last "${entries} - 1")
set(checks "")
foreach(i RANGE ${last})
    string(JSON folder GET "${commands}" ${i} directory)
    string(JSON file GET "${commands}" ${i} file)
    string(JSON command GET "${commands}" ${i} command)
    # Named by the file, so that a failure names it.
    string(FIND "${file}" "${WORK}/" generated)
    if(generated EQUAL 0)
        file(RELATIVE_PATH shown "${WORK}" "${file}")
    else()
        file(RELATIVE_PATH shown "${SOURCE}" "${file}")
    endif()
    string(REGEX REPLACE "[^A-Za-z0-9_./+-]" "_" name "${shown}")
    # Nothing written: no object, no dependency file.
    string(REGEX REPLACE " -(o|MT|MF) [^ ]+" "" command "${command}")
    string(REPLACE " -MD " " " command "${command}")
    ninja_escape(command "cd \"${folder}\" && ${command} -fsyntax-only")
    string(APPEND ninja_file "build check/${name}: run || ${mocs}\n  cmd = ${command}\n  what = ${shown}\n")
    list(APPEND checks check/${name})
endforeach()
string(REPLACE ";" " " checks "${checks}")
string(APPEND ninja_file "build all: phony ${checks}\ndefault all\n")
file(WRITE "${WORK}/check.ninja" "${ninja_file}")

# Every file is checked, however many fail, and each failure shows with its compiler's words.
execute_process(COMMAND "${ninja}" -C "${WORK}" -f check.ninja -k 0 --quiet RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The app, tools or benchmarks as run.sh builds them do not compile cleanly (above)")
endif()
message(STATUS "run.sh's build: ${entries} files of the app, tools and benchmarks compile without a warning")
