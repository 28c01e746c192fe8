# vantorix_module(<name> DEPENDS <modules...> [QT <Qt targets...>])
# One static library per folder, built from every source file in it (linux/ and fake/ included).
function(vantorix_module name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;QT" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
        return()  # a module with no code yet
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_library(vantorix_${name} STATIC ${sources})
    target_include_directories(vantorix_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    set(libs Qt6::Core)
    foreach(dep IN LISTS ARG_DEPENDS)
        # A module with no code yet has no target; modules are added in dependency order.
        if(TARGET vantorix_${dep})
            list(APPEND libs vantorix_${dep})
        endif()
    endforeach()
    foreach(qt IN LISTS ARG_QT)
        list(APPEND libs Qt6::${qt})
    endforeach()
    target_link_libraries(vantorix_${name} PUBLIC ${libs})
endfunction()

# vantorix_tests(<module> [LIBS <targets...>])
# Every tests/<module>/*_test.cpp becomes its own test program, so one suite's failure to build
# never hides another's results.
function(vantorix_tests module)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
    file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp")
    set(definitions
        VANTORIX_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
        VANTORIX_RESOURCES="${PROJECT_SOURCE_DIR}/resources"
        VANTORIX_TEST_OUTPUT="${PROJECT_BINARY_DIR}/test-output")
    # The suites' shared helpers are compiled once; objects rather than an archive, so that their
    # test environments register in every program.
    set(support "")
    if(helpers)
        set(support "${module}_test_support")
        add_library(${support} OBJECT ${helpers})
        target_link_libraries(${support} PRIVATE vantorix_${module} ${ARG_LIBS} GTest::gtest Qt6::Core)
        target_include_directories(${support} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
        target_compile_definitions(${support} PRIVATE ${definitions})
    endif()
    foreach(test_source IN LISTS tests)
        get_filename_component(stem "${test_source}" NAME_WE)
        set(target "${module}_${stem}")
        add_executable(${target} ${test_source})
        target_link_libraries(${target} PRIVATE ${support} vantorix_${module} ${ARG_LIBS} GTest::gtest GTest::gtest_main
                                                Qt6::Core)
        target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
        target_compile_definitions(${target} PRIVATE ${definitions})
        # Tests of the live machine measure it: they run alone, so parallel suites don't skew them.
        set(serial FALSE)
        if(stem MATCHES "live")
            set(serial TRUE)
        endif()
        gtest_discover_tests(${target}
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL ${serial}
            DISCOVERY_TIMEOUT 60)
    endforeach()
endfunction()
