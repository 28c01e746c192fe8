# Modules, their test programs and the manifest the module_graph test checks them against.

set(VANTORIX_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# vantorix_module(<name> [FOLDER <subfolder>] [DEPENDS <modules...>] [QT <components...>]
#                 [ONLY_FOR <modules...>])
#
# One static library, vantorix_<name>, from every source in the current folder (or its FOLDER
# subfolder), less its fake/ subfolder, the subfolders later calls claim with FOLDER and a
# main.cpp (an executable's own).
# DEPENDS names exactly the modules whose headers the sources include, QT the Qt components they
# include beyond Core; the module_graph test holds both to the includes. Modules are made in layer
# order and may depend only on modules made before them; ONLY_FOR names the only ones that may
# depend on this one.
# A fake/ subfolder becomes vantorix_<name>_fake: a test-support library for suites and tools,
# never linked into the app.
function(vantorix_module name)
    cmake_parse_arguments(ARG "" "FOLDER" "DEPENDS;QT;ONLY_FOR" ${ARGN})
    set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
    if(ARG_FOLDER)
        set(folder "${folder}/${ARG_FOLDER}")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
    _vantorix_regex_escape(folder_regex "${folder}")
    list(FILTER sources EXCLUDE REGEX "^${folder_regex}/fake/")
    list(FILTER sources EXCLUDE REGEX "^${folder_regex}/main\\.cpp$")

    get_property(modules GLOBAL PROPERTY VANTORIX_MODULE_NAMES)
    foreach(dep IN LISTS ARG_DEPENDS)
        if(NOT dep IN_LIST modules)
            message(FATAL_ERROR "vantorix_module(${name}): ${dep} is not a module made before it")
        endif()
    endforeach()
    # A subfolder claimed here leaves the module that globbed it first.
    foreach(other IN LISTS modules)
        get_property(other_folder GLOBAL PROPERTY VANTORIX_${other}_FOLDER)
        string(FIND "${folder}" "${other_folder}/" at)
        if(at EQUAL 0)
            get_target_property(other_sources vantorix_${other} SOURCES)
            list(FILTER other_sources EXCLUDE REGEX "^${folder_regex}/")
            set_property(TARGET vantorix_${other} PROPERTY SOURCES ${other_sources})
        endif()
    endforeach()

    add_library(vantorix_${name} STATIC ${sources})
    _vantorix_pch(vantorix_${name} "${ARG_QT}" OFF)
    target_include_directories(vantorix_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    list(TRANSFORM ARG_DEPENDS PREPEND vantorix_ OUTPUT_VARIABLE dep_targets)
    list(TRANSFORM ARG_QT PREPEND Qt6:: OUTPUT_VARIABLE qt_targets)
    target_link_libraries(vantorix_${name} PUBLIC Qt6::Core ${dep_targets} ${qt_targets})
    if(VANTORIX_FUZZ)
        target_compile_options(vantorix_${name} PRIVATE -fsanitize=fuzzer-no-link)  # coverage for the fuzzer
    endif()
    _vantorix_record(${name} module "${folder}" "${ARG_DEPENDS}" "${ARG_QT}")
    set_property(GLOBAL PROPERTY VANTORIX_${name}_ONLY_FOR "${ARG_ONLY_FOR}")

    file(GLOB_RECURSE fakes CONFIGURE_DEPENDS "${folder}/fake/*.cpp" "${folder}/fake/*.h")
    if(fakes)
        set(fake_sources ${fakes})
        list(FILTER fake_sources INCLUDE REGEX "\\.cpp$")
        if(fake_sources)
            add_library(vantorix_${name}_fake STATIC ${fakes})
            target_link_libraries(vantorix_${name}_fake PUBLIC vantorix_${name})
        else()
            add_library(vantorix_${name}_fake INTERFACE ${fakes})
            target_link_libraries(vantorix_${name}_fake INTERFACE vantorix_${name})
        endif()
        _vantorix_record(${name}_fake fake "${folder}/fake" "${name}" "")
    endif()
endfunction()

# vantorix_resources_beside(<executable>)
#
# Copies resources/ to <the executable's folder>/resources whenever a file of it changes, so that a
# program of the build tree finds its string tables and icon beside it, as an installed one finds
# them in ../share/vantorix/resources; no path of the checkout is compiled into a program.
function(vantorix_resources_beside target)
    get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT folder)
        set(folder "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    file(RELATIVE_PATH where "${PROJECT_BINARY_DIR}" "${folder}")
    string(MAKE_C_IDENTIFIER "resources_in_${where}" copy)
    if(NOT TARGET ${copy})
        file(GLOB_RECURSE files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/*")
        add_custom_command(OUTPUT "${folder}/resources.stamp"
            COMMAND "${CMAKE_COMMAND}" -E rm -rf "${folder}/resources"
            COMMAND "${CMAKE_COMMAND}" -E copy_directory "${PROJECT_SOURCE_DIR}/resources" "${folder}/resources"
            COMMAND "${CMAKE_COMMAND}" -E touch "${folder}/resources.stamp"
            DEPENDS ${files}
            COMMENT "Copying the resources to ${folder}/resources"
            VERBATIM)
        add_custom_target(${copy} DEPENDS "${folder}/resources.stamp")
    endif()
    add_dependencies(${target} ${copy})
endfunction()

function(_vantorix_regex_escape out text)
    string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" escaped "${text}")
    set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

function(_vantorix_record name kind folder depends qt)
    set_property(GLOBAL APPEND PROPERTY VANTORIX_MODULE_NAMES ${name})
    set_property(GLOBAL PROPERTY VANTORIX_${name}_KIND ${kind})
    set_property(GLOBAL PROPERTY VANTORIX_${name}_FOLDER "${folder}")
    set_property(GLOBAL PROPERTY VANTORIX_${name}_DEPENDS "${depends}")
    set_property(GLOBAL PROPERTY VANTORIX_${name}_QT "${qt}")
endfunction()

# The modules `names` stand on, themselves included.
function(_vantorix_closure out)
    set(result "")
    set(queue ${ARGN})
    while(queue)
        list(POP_FRONT queue m)
        if(m IN_LIST result)
            continue()
        endif()
        list(APPEND result ${m})
        get_property(deps GLOBAL PROPERTY VANTORIX_${m}_DEPENDS)
        list(APPEND queue ${deps})
    endwhile()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# vantorix_tests(<module> [DRAWS_TEXT] [LIBS <targets...>] [ISOLATED <suites...>])
#
# Every tests/<module>/*_test.cpp goes into one test program, vantorix_<module>_tests, with the
# module, the fakes of every module it stands on, LIBS and GoogleTest's main; a file with a main()
# of its own is a program of its own. support/*.cpp, the suites' shared helpers, are compiled once.
# Test helpers live in an anonymous namespace: the files of a module share one program.
#
# ctest runs each GoogleTest suite as one process (test name: the suite's). A suite whose cases
# need a process each (global state a case cannot undo) opts out by name in ISOLATED: each of its
# cases is then a test of its own ("Suite.Case"). Suites of a file whose name holds "live" measure
# the machine and run alone.
#
# Every suite sees only the fonts of tests/fonts/fonts.conf. With DRAWS_TEXT, ctest runs each suite
# a second time with fonts-noto-cjk visible as well ("<suite>_noto_cjk", label noto_cjk), writing
# its pictures to test-output/noto-cjk/.
function(vantorix_tests module)
    cmake_parse_arguments(ARG "DRAWS_TEXT" "" "LIBS;ISOLATED" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
    file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp")
    set(definitions
        VANTORIX_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
        VANTORIX_RESOURCES="${PROJECT_SOURCE_DIR}/resources"
        VANTORIX_TEST_OUTPUT="${PROJECT_BINARY_DIR}/test-output")

    set(lib_modules ${module})
    foreach(lib IN LISTS ARG_LIBS)
        if(lib MATCHES "^vantorix_(.+)$")
            get_property(kind GLOBAL PROPERTY VANTORIX_${CMAKE_MATCH_1}_KIND)
            if(kind)
                list(APPEND lib_modules ${CMAKE_MATCH_1})
            endif()
        endif()
    endforeach()
    _vantorix_closure(closure ${lib_modules})
    set(libs vantorix_${module} ${ARG_LIBS} GTest::gtest Qt6::Core)
    foreach(m IN LISTS closure)
        if(TARGET vantorix_${m}_fake)
            list(APPEND libs vantorix_${m}_fake)
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VANTORIX_TEST_FOLDERS "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(GLOBAL PROPERTY VANTORIX_TESTS_${module}_MODULES "${lib_modules}")

    # Objects rather than an archive, so that the helpers' test environments register.
    set(support "")
    if(helpers)
        set(support "${module}_test_support")
        add_library(${support} OBJECT ${helpers})
        target_link_libraries(${support} PRIVATE ${libs})
        target_include_directories(${support} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
        target_compile_definitions(${support} PRIVATE ${definitions})
    endif()

    set(shared_sources "")
    set(own_main_sources "")
    foreach(test_source IN LISTS tests)
        file(STRINGS "${test_source}" main_lines REGEX "^int main\\(")
        if(main_lines)
            list(APPEND own_main_sources "${test_source}")
        else()
            list(APPEND shared_sources "${test_source}")
        endif()
    endforeach()
    set(programs "")
    if(shared_sources)
        # What every program on GoogleTest's main does before main returns (an object, so that its
        # test environment registers).
        if(NOT TARGET vantorix_test_main_support)
            add_library(vantorix_test_main_support OBJECT "${PROJECT_SOURCE_DIR}/tests/common/FinishSettingsWrites.cpp")
            target_link_libraries(vantorix_test_main_support PRIVATE vantorix_platform GTest::gtest Qt6::Core)
        endif()
        add_executable(vantorix_${module}_tests ${shared_sources})
        target_link_libraries(vantorix_${module}_tests PRIVATE GTest::gtest_main vantorix_test_main_support)
        list(APPEND programs vantorix_${module}_tests)
    endif()
    foreach(test_source IN LISTS own_main_sources)
        get_filename_component(stem "${test_source}" NAME_WE)
        add_executable(vantorix_${module}_${stem} "${test_source}")
        list(APPEND programs vantorix_${module}_${stem})
    endforeach()

    string(REPLACE ";" "," isolated "${ARG_ISOLATED}")
    foreach(program IN LISTS programs)
        set(qt_parts "")
        if("Qt6::Widgets" IN_LIST ARG_LIBS)
            set(qt_parts Widgets)
        endif()
        _vantorix_pch(${program} "${qt_parts}" ON)
        target_link_libraries(${program} PRIVATE ${support} ${libs})
        target_include_directories(${program} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
        target_compile_definitions(${program} PRIVATE ${definitions})
        vantorix_resources_beside(${program})
        # The suites are listed once the program is built; ctest reads the list.
        set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${program}_suites.cmake")
        add_custom_command(TARGET ${program} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${program}>" -D "OUTPUT=${list_file}"
                    -D "MODULE=${module}" -D "ISOLATED=${isolated}" -D "DRAWS_TEXT=${ARG_DRAWS_TEXT}"
                    -D "FONTS=${PROJECT_SOURCE_DIR}/tests/fonts" -D "TEST_OUTPUT=${PROJECT_BINARY_DIR}/test-output"
                    -P "${VANTORIX_CMAKE_DIR}/VantorixSuites.cmake"
            BYPRODUCTS "${list_file}"
            VERBATIM)
        set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${program}_include.cmake")
        file(WRITE "${include_file}"
            "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\nelse()\n"
            "  add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)\nendif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    endforeach()
endfunction()

# Writes what the modules declare for the module_graph test and adds that test. Call once, after
# every module and test folder.
function(vantorix_module_graph_test)
    get_property(modules GLOBAL PROPERTY VANTORIX_MODULE_NAMES)
    get_property(test_folders GLOBAL PROPERTY VANTORIX_TEST_FOLDERS)
    get_target_property(core_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
    set(qt_root "")
    foreach(dir IN LISTS core_dirs)
        if(dir MATCHES "^(.*)/QtCore$")
            set(qt_root "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(manifest "set(SOURCE_ROOT \"${PROJECT_SOURCE_DIR}/src\")\nset(QT_ROOT \"${qt_root}\")\n")
    string(APPEND manifest "set(MODULES ${modules})\n")
    foreach(m IN LISTS modules)
        foreach(field KIND FOLDER DEPENDS QT ONLY_FOR)
            get_property(value GLOBAL PROPERTY VANTORIX_${m}_${field})
            string(APPEND manifest "set(${m}_${field} \"${value}\")\n")
        endforeach()
        _vantorix_closure(beneath ${m})
        string(APPEND manifest "set(${m}_BENEATH \"${beneath}\")\n")
    endforeach()
    set(test_modules "")
    foreach(folder IN LISTS test_folders)
        get_filename_component(m "${folder}" NAME)
        get_property(linked GLOBAL PROPERTY VANTORIX_TESTS_${m}_MODULES)
        _vantorix_closure(beneath ${linked})
        list(APPEND test_modules ${m})
        string(APPEND manifest "set(tests_${m}_FOLDER \"${folder}\")\nset(tests_${m}_BENEATH \"${beneath}\")\n")
    endforeach()
    string(APPEND manifest "set(TEST_MODULES ${test_modules})\n")
    set(manifest_file "${PROJECT_BINARY_DIR}/module_graph.cmake")
    file(WRITE "${manifest_file}" "${manifest}")
    add_test(NAME module_graph
             COMMAND "${CMAKE_COMMAND}" -D "MANIFEST=${manifest_file}" -P "${VANTORIX_CMAKE_DIR}/CheckModuleGraph.cmake")
endfunction()

# Headers nearly every file of a target includes, compiled once per target.
function(_vantorix_pch target qt_parts gtest)
    if(NOT VANTORIX_PCH)
        return()
    endif()
    set(headers <QString> <QStringList> <QDateTime> <QHash> <QObject> <vector> <string> <optional>
                <memory> <functional> <algorithm>)
    if("Widgets" IN_LIST qt_parts)
        list(APPEND headers <QWidget> <QPainter> <QVBoxLayout>)
    endif()
    if(gtest)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
