# Lists a test program's GoogleTest suites and writes one ctest test per suite to OUTPUT (see
# vantorix_tests). cmake -D PROGRAM=... -D OUTPUT=... -D MODULE=... -D ISOLATED=a,b
#   -D DRAWS_TEXT=ON|OFF -D FONTS=<tests/fonts> -D TEST_OUTPUT=<build>/test-output -P VantorixSuites.cmake
cmake_minimum_required(VERSION 3.25)

set(json "${OUTPUT}.json")
file(REMOVE "${json}")
# The listing runs no test: a leak is for the suites' own runs to report, not for the build to fail on.
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            "${PROGRAM}" --gtest_list_tests "--gtest_output=json:${json}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 120)
if(NOT result EQUAL 0 OR NOT EXISTS "${json}")
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${PROGRAM} could not list its tests (${result}):\n${output}")
endif()
file(READ "${json}" listing)
string(REPLACE "," ";" isolated "${ISOLATED}")

# A ctest argument in brackets: names may hold anything but "]=]".
function(bracket out text)
    set(${out} "[=[${text}]=]" PARENT_SCOPE)
endfunction()

set(script "")
# The fonts a suite sees: fonts.conf's fixed set, or (the second run of a suite that draws text)
# the same with Noto CJK besides. VANTORIX_TEST_FONTS tells the suite which to expect.
set(env "QT_QPA_PLATFORM=offscreen;FONTCONFIG_PATH=${FONTS};FONTCONFIG_FILE=fonts.conf;VANTORIX_TEST_FONTS=fixed")
set(noto_env "QT_QPA_PLATFORM=offscreen;FONTCONFIG_PATH=${FONTS};FONTCONFIG_FILE=noto-cjk.conf"
             "VANTORIX_TEST_FONTS=noto-cjk;VANTORIX_TEST_OUTPUT=${TEST_OUTPUT}/noto-cjk")
string(JSON suite_count LENGTH "${listing}" testsuites)
math(EXPR last "${suite_count} - 1")
foreach(i RANGE ${last})
    string(JSON suite GET "${listing}" testsuites ${i} name)
    string(JSON case_count LENGTH "${listing}" testsuites ${i} testsuite)
    if(case_count EQUAL 0)
        continue()
    endif()
    string(JSON file GET "${listing}" testsuites ${i} testsuite 0 file)
    get_filename_component(stem "${file}" NAME_WE)
    bracket(fixed_env "${env}")
    bracket(noto_cjk_env "${noto_env}")
    set(serial "")
    if(stem MATCHES "live")
        set(serial " RUN_SERIAL TRUE")
    endif()
    set(names "")
    set(filters "")
    if(suite IN_LIST isolated)
        math(EXPR last_case "${case_count} - 1")
        foreach(j RANGE ${last_case})
            string(JSON case GET "${listing}" testsuites ${i} testsuite ${j} name)
            list(APPEND names "${suite}.${case}")
            list(APPEND filters "${suite}.${case}")
        endforeach()
    else()
        set(names "${suite}")
        set(filters "${suite}.*")
    endif()
    foreach(name filter IN ZIP_LISTS names filters)
        bracket(filter "--gtest_filter=${filter}")
        bracket(program "${PROGRAM}")
        bracket(test "${name}")
        string(APPEND script "add_test(${test} ${program} ${filter})\n"
                             "set_tests_properties(${test} PROPERTIES ENVIRONMENT ${fixed_env} LABELS ${MODULE}${serial})\n")
        if(DRAWS_TEXT)
            bracket(test "${name}_noto_cjk")
            string(APPEND script "add_test(${test} ${program} ${filter})\n"
                                 "set_tests_properties(${test} PROPERTIES ENVIRONMENT ${noto_cjk_env} "
                                 "LABELS [=[${MODULE};noto_cjk]=]${serial})\n")
        endif()
    endforeach()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
file(REMOVE "${json}")
