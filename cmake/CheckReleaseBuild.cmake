# Builds and links the app, the tools and the benchmarks as ./run.sh configures them (its compiler,
# Release, no tests and no test hooks), every file compiled on its own without precompiled headers,
# warnings as errors: a file that does not compile or lacks an include it needs, a warning of
# run.sh's compiler, or a function called there and defined nowhere fails it. Then the same compiler
# checks every file of the suites without precompiled headers (-fsyntax-only), which the suites'
# own build always gives them.
# cmake -D SOURCE=<repo> -D WORK=<scratch folder> -P CheckReleaseBuild.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/RunShOptions.cmake")
vantorix_run_sh_options(options "${SOURCE}")

file(REMOVE_RECURSE "${WORK}")
function(configure folder)
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${folder}" ${options} ${ARGN}
                            -DVANTORIX_WERROR=ON -DVANTORIX_PCH=OFF
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring as run.sh does failed:\n${output}")
    endif()
endfunction()
function(cache_value out folder name)
    file(STRINGS "${folder}/CMakeCache.txt" line REGEX "^${name}:")
    string(REGEX REPLACE "^[^=]*=" "" line "${line}")
    set(${out} "${line}" PARENT_SCOPE)
endfunction()

# run.sh's Release flags less the optimiser: an -O0 link misses no definition an optimised one
# would, for less. Lost: the warnings gcc gives only while it optimises.
set(release "${WORK}/run.sh")
configure("${release}" -DVANTORIX_BENCH=ON "-DCMAKE_CXX_FLAGS_RELEASE=-O0 -DNDEBUG")
set(tests "${WORK}/tests")
configure("${tests}" -DVANTORIX_TESTS=ON -DVANTORIX_TEST_HOOKS=ON -DVANTORIX_BENCH=OFF)
cache_value(build_type "${tests}" CMAKE_BUILD_TYPE)
cache_value(ninja "${tests}" CMAKE_MAKE_PROGRAM)

# The suites' files in one Ninja file: moc for every test target first (the tree's own build would
# wait for the libraries beneath each target), then every file, side by side.
function(ninja_escape out text)
    string(REPLACE "$" "$$" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
set(ninja_file "rule run\n  command = $cmd\n  description = $what\n")
file(GLOB_RECURSE infos LIST_DIRECTORIES false "${tests}/tests/*/AutogenInfo.json")
set(mocs "")
foreach(info IN LISTS infos)
    get_filename_component(target "${info}" DIRECTORY)
    get_filename_component(target "${target}" NAME)
    ninja_escape(command "\"${CMAKE_COMMAND}\" -E cmake_autogen \"${info}\" ${build_type}")
    string(APPEND ninja_file "build moc/${target}: run\n  cmd = ${command}\n  what = moc: ${target}\n")
    list(APPEND mocs moc/${target})
endforeach()
string(REPLACE ";" " " mocs "${mocs}")

file(READ "${tests}/compile_commands.json" commands)
string(JSON entries LENGTH "${commands}")
math(EXPR last "${entries} - 1")
set(checks "")
foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    string(FIND "${file}" "${SOURCE}/tests/" in_tests)
    if(NOT in_tests EQUAL 0)
        continue()  # the libraries were built above as run.sh builds them
    endif()
    string(JSON folder GET "${commands}" ${i} directory)
    string(JSON command GET "${commands}" ${i} command)
    # Named by the file, so that a failure names it.
    file(RELATIVE_PATH shown "${SOURCE}" "${file}")
    string(REGEX REPLACE "[^A-Za-z0-9_./+-]" "_" name "${shown}")
    # Nothing written: no object, no dependency file.
    string(REGEX REPLACE " -(o|MT|MF) [^ ]+" "" command "${command}")
    string(REPLACE " -MD " " " command "${command}")
    ninja_escape(command "cd \"${folder}\" && ${command} -fsyntax-only")
    string(APPEND ninja_file "build check/${name}: run || ${mocs}\n  cmd = ${command}\n  what = ${shown}\n")
    list(APPEND checks check/${name})
endforeach()
list(LENGTH checks test_files)
string(REPLACE ";" " " checks "${checks}")
string(APPEND ninja_file "build all: phony ${checks}\ndefault all\n")
file(WRITE "${tests}/check.ninja" "${ninja_file}")

# Every file is built or checked, however many fail, and each failure shows with its compiler's
# (or linker's) words.
message(STATUS "run.sh's build: building the app, tools and benchmarks in ${release}")
execute_process(COMMAND "${ninja}" -C "${release}" -k 0 --quiet RESULT_VARIABLE built)
message(STATUS "run.sh's compiler: checking the suites' ${test_files} files without precompiled headers")
execute_process(COMMAND "${ninja}" -C "${tests}" -f check.ninja -k 0 --quiet RESULT_VARIABLE checked)
set(failures "")
if(NOT built EQUAL 0)
    string(APPEND failures "\n  the app, tools or benchmarks as run.sh builds them do not build cleanly")
endif()
if(NOT checked EQUAL 0)
    string(APPEND failures "\n  the suites' files do not compile cleanly without precompiled headers")
endif()
if(failures)
    message(FATAL_ERROR "run.sh's build (above):${failures}")
endif()
message(STATUS "run.sh's build: the app, tools and benchmarks link without a warning; the suites' ${test_files} files compile")
