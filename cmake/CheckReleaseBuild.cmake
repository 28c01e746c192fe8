# Checks the build ./run.sh configures (its compiler, Release, no tests and no test hooks) with the
# benchmarks added, and the suites' build, with run.sh's compiler, without precompiled headers and
# with warnings as errors: every file compiled on its own, so that a file that does not compile, draws
# a warning or lacks an include it needs fails it. The app and the benchmarks are built and linked as
# run.sh's tree builds them: a function called only where the test hooks are off, or only by a
# benchmark (which no other build links), and defined nowhere fails it. The other files are compiled
# writing nothing (-fsyntax-only): the tools', which the suites' build links, and those the suites'
# build compiles otherwise than run.sh's (the suites, the files with test hook blocks or only built
# with the hooks).
# cmake -D SOURCE=<repo> -D WORK=<scratch folder> -P CheckReleaseBuild.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/RunShOptions.cmake")
vantorix_run_sh_options(options "${SOURCE}")

file(REMOVE_RECURSE "${WORK}")
# run.sh's Release flags less the optimiser in both trees, so that a file compiled alike in both is
# known by its command: an -O0 link misses no definition an optimised one would, for less. Lost: the
# warnings gcc gives only while it optimises.
function(configure folder)
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${folder}" ${options} ${ARGN}
                            -DVANTORIX_WERROR=ON -DVANTORIX_PCH=OFF "-DCMAKE_CXX_FLAGS_RELEASE=-O0 -DNDEBUG"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring as run.sh does failed:\n${output}")
    endif()
endfunction()
set(release "${WORK}/run.sh")
configure("${release}" -DVANTORIX_BENCH=ON)
set(tests "${WORK}/tests")
configure("${tests}" -DVANTORIX_TESTS=ON -DVANTORIX_TEST_HOOKS=ON -DVANTORIX_BENCH=OFF)
function(cache_value out name)
    file(STRINGS "${tests}/CMakeCache.txt" line REGEX "^${name}:")
    string(REGEX REPLACE "^[^=]*=" "" line "${line}")
    set(${out} "${line}" PARENT_SCOPE)
endfunction()
cache_value(build_type CMAKE_BUILD_TYPE)
cache_value(ninja CMAKE_MAKE_PROGRAM)

# Linked: the app and every benchmark.
set(linked vantorix)
file(GLOB benches "${SOURCE}/bench/*_bench.cpp")
foreach(bench IN LISTS benches)
    get_filename_component(stem "${bench}" NAME_WE)
    execute_process(COMMAND "${ninja}" -C "${release}" -t query ${stem} RESULT_VARIABLE absent
                    OUTPUT_QUIET ERROR_QUIET)
    if(absent EQUAL 0)
        list(APPEND linked ${stem})
    endif()
endforeach()
execute_process(COMMAND "${ninja}" -C "${release}" -t commands ${linked} OUTPUT_VARIABLE link_commands
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ninja cannot list what builds ${linked}")
endif()

function(ninja_escape out text)
    string(REPLACE "$" "$$" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
# A file's compile command with the tree's folder and what it writes left out, to compare the trees.
function(compile_key out command tree)
    string(REPLACE "${tree}" "<tree>" command "${command}")
    string(REGEX REPLACE " -(o|MT|MF) [^ ]+" "" command "${command}")
    string(REPLACE " -MD " " " command "${command}")
    set(${out} "${command}" PARENT_SCOPE)
endfunction()

# The files the link does not compile, checked in one Ninja file: each target's moc first (as the
# tree's own build would, without waiting for the libraries beneath it), then every file side by
# side.
set(ninja_file "rule run\n  command = $cmd\n  description = $what\n")
set(checks "")
set(mocs_run "")
set(release_keys "")
set(release_files "")
set(hook_block "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)[^\n]*VANTORIX_TEST_HOOKS")
file(GLOB_RECURSE headers "${SOURCE}/src/*.h")
set(headers_with_hooks OFF)
foreach(header IN LISTS headers)
    file(STRINGS "${header}" hook_blocks REGEX "${hook_block}")
    if(hook_blocks)
        set(headers_with_hooks ON)  # then every file compiled with the switch is checked with it
    endif()
endforeach()
foreach(tree IN ITEMS "${release}" "${tests}")
    file(READ "${tree}/compile_commands.json" commands)
    string(JSON entries LENGTH "${commands}")
    math(EXPR last "${entries} - 1")
    foreach(i RANGE ${last})
        string(JSON file GET "${commands}" ${i} file)
        string(JSON folder GET "${commands}" ${i} directory)
        string(JSON command GET "${commands}" ${i} command)
        compile_key(key "${command}" "${tree}")
        if(tree STREQUAL release)
            list(APPEND release_keys "${key}")
            list(APPEND release_files "${file}")
            string(FIND "${link_commands}" " -c ${file}" built)
            if(NOT built EQUAL -1)
                continue()
            endif()
        else()
            string(FIND "${file}" "${SOURCE}/" in_source)
            if(NOT in_source EQUAL 0 OR key IN_LIST release_keys)
                continue()  # generated, or compiled alike in run.sh's tree
            endif()
            # Compiled otherwise only for the hooks' switch: the same code where no hook block is.
            if(NOT headers_with_hooks AND file IN_LIST release_files)
                file(STRINGS "${file}" hook_blocks REGEX "${hook_block}")
                if(NOT hook_blocks)
                    continue()
                endif()
            endif()
        endif()
        set(mocs "")
        if(command MATCHES " -I([^ ]+)/([^ /]+)_autogen/include ")
            set(info "${CMAKE_MATCH_1}/CMakeFiles/${CMAKE_MATCH_2}_autogen.dir/AutogenInfo.json")
            string(MAKE_C_IDENTIFIER "${info}" moc)
            set(mocs "|| moc/${moc}")
            if(NOT moc IN_LIST mocs_run)
                list(APPEND mocs_run ${moc})
                ninja_escape(run "\"${CMAKE_COMMAND}\" -E cmake_autogen \"${info}\" ${build_type}")
                string(APPEND ninja_file "build moc/${moc}: run\n  cmd = ${run}\n  what = moc: ${CMAKE_MATCH_2}\n")
            endif()
        endif()
        # Named by the file and the tree, so that a failure names them.
        file(RELATIVE_PATH shown "${WORK}" "${tree}")
        string(FIND "${file}" "${tree}/" in_tree)
        if(in_tree EQUAL 0)
            file(RELATIVE_PATH path "${tree}" "${file}")
        else()
            file(RELATIVE_PATH path "${SOURCE}" "${file}")
        endif()
        string(APPEND shown ": ${path}")
        string(MAKE_C_IDENTIFIER "${shown}" name)
        string(REGEX REPLACE " -(o|MT|MF) [^ ]+" "" command "${command}")
        string(REPLACE " -MD " " " command "${command}")
        ninja_escape(command "cd \"${folder}\" && ${command} -fsyntax-only")
        string(APPEND ninja_file "build check/${name}: run ${mocs}\n  cmd = ${command}\n  what = ${shown}\n")
        list(APPEND checks check/${name})
    endforeach()
endforeach()
list(LENGTH checks checked_files)
string(REPLACE ";" " " checks "${checks}")
string(APPEND ninja_file "build all: phony ${checks}\ndefault all\n")
file(WRITE "${WORK}/check.ninja" "${ninja_file}")

# Every file is built or checked, however many fail, and each failure shows with its compiler's
# (or linker's) words.
message(STATUS "run.sh's compiler: checking ${checked_files} files without precompiled headers")
execute_process(COMMAND "${ninja}" -C "${WORK}" -f check.ninja -k 0 --quiet RESULT_VARIABLE checked)
message(STATUS "run.sh's build: building and linking ${linked} in ${release}")
execute_process(COMMAND "${ninja}" -C "${release}" -k 0 --quiet ${linked} RESULT_VARIABLE built)
set(failures "")
if(NOT checked EQUAL 0)
    string(APPEND failures "\n  files of the tools, the fakes, the suites or the test hooks do not compile cleanly")
endif()
if(NOT built EQUAL 0)
    string(APPEND failures "\n  the app or the benchmarks as run.sh builds them do not build cleanly")
endif()
if(failures)
    message(FATAL_ERROR "run.sh's build (above):${failures}")
endif()
message(STATUS "run.sh's build: the app and the benchmarks link without a warning; ${checked_files} more files compile")
