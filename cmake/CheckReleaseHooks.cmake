# The release_without_test_hooks test: the app that ./run.sh builds holds nothing of what the display
# tests read of it (TestNotes, which tells every key typed and every menu item chosen on stderr; the
# VANTORIX_TEST_REFRESH_MS switch). The tree is configured with run.sh's own cmake line into a
# scratch folder that held a build with the hooks; then no file of the hooks is compiled, and the
# app's shell, compiled as that build compiles it, refers to none of them.
# cmake -D SOURCE=<repo> -D WORK=<scratch folder> -D NM=<nm> -P CheckReleaseHooks.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/RunShOptions.cmake")
vantorix_run_sh_options(options "${SOURCE}")

# The folder held a build with the hooks before (one configured for the benchmarks, say): run.sh's
# line must leave them out all the same.
file(REMOVE_RECURSE "${WORK}")
foreach(pass IN ITEMS before run.sh)
    if(pass STREQUAL "before")
        set(pass_options -G Ninja -DVANTORIX_TESTS=OFF -DVANTORIX_BENCH=OFF -DVANTORIX_TEST_HOOKS=ON)
    else()
        set(pass_options ${options})
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" ${pass_options}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring (${pass}) failed:\n${output}")
    endif()
endforeach()

file(READ "${WORK}/compile_commands.json" commands)
string(JSON entries LENGTH "${commands}")
math(EXPR last "${entries} - 1")
set(problems "")
set(shell_command "")
set(shell_folder "")
foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    string(JSON command GET "${commands}" ${i} command)
    if(file MATCHES "/TestNotes\\.cpp$")
        string(APPEND problems "  ${file} is compiled\n")
    endif()
    if(file MATCHES "/src/app/(AppShell|AppSwitches)\\.cpp$" AND NOT command MATCHES " -DVANTORIX_TEST_HOOKS=0 ")
        string(APPEND problems "  ${file} is compiled with the test hooks\n")
    endif()
    if(file MATCHES "/src/app/AppShell\\.cpp$")
        set(shell_command "${command}")
        string(JSON shell_folder GET "${commands}" ${i} directory)
    endif()
endforeach()
if(NOT shell_command)
    message(FATAL_ERROR "the release configuration compiles no src/app/AppShell.cpp")
endif()

# The shell as that build compiles it, into the scratch folder.
separate_arguments(compile UNIX_COMMAND "${shell_command}")
list(FIND compile "-o" at)
math(EXPR at "${at} + 1")
list(REMOVE_AT compile ${at})
list(INSERT compile ${at} "${WORK}/AppShell.o")
execute_process(COMMAND ${compile} WORKING_DIRECTORY "${shell_folder}" RESULT_VARIABLE result ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "compiling the release app's shell failed:\n${output}")
endif()
execute_process(COMMAND "${NM}" -C "${WORK}/AppShell.o" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read the release app's shell")
endif()
string(REGEX MATCHALL "[^\n]*TestNotes[^\n]*" hooks "${symbols}")
foreach(symbol IN LISTS hooks)
    string(APPEND problems "  the shell refers to ${symbol}\n")
endforeach()

if(problems)
    message(FATAL_ERROR "The app run.sh builds holds the display tests' hooks:\n${problems}")
endif()
message(STATUS "the app run.sh builds has no test hooks")
