# The assertions_braced test: no GoogleTest assertion is the whole, unbraced body of an if. The
# macros hold an if and an else of their own, so GCC (run.sh's compiler) reads the pair as a
# dangling else and warns, where clang, which builds the tests, is silent.
# cmake -D ROOTS=<folder>[;<folder>...] -P CheckBracedAssertions.cmake
cmake_minimum_required(VERSION 3.25)

# A condition in parentheses, holding parentheses up to three deep.
set(inner "\\([^()]*\\)")
set(inner "\\(([^()]|${inner})*\\)")
set(condition "\\(([^()]|${inner})*\\)")
# The statement after it, up to a following else: an if with an else of its own is no dangling one.
# Semicolons stand in as another character, since CMake lists split at them.
string(ASCII 31 end)
set(unbraced "(^|[^A-Za-z0-9_#])if[ \t]*${condition}[ \t\r\n]*(EXPECT|ASSERT)_[A-Z_]+\\([^${end}]*${end}[ \t\r\n]*(else)?")

set(problems "")
foreach(root IN LISTS ROOTS)
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*.cpp" "${root}/*.h")
    foreach(file IN LISTS files)
        file(READ "${file}" text)
        if(NOT text MATCHES "(EXPECT|ASSERT)_")
            continue()
        endif()
        # Literals emptied, so that none of their characters counts.
        string(REGEX REPLACE "\"([^\"\\\n]|\\\\.)*\"" "\"\"" text "${text}")
        string(REGEX REPLACE "'([^'\\\n]|\\\\.)+'" "''" text "${text}")
        string(REPLACE ";" "${end}" text "${text}")
        string(REGEX MATCHALL "${unbraced}" found "${text}")
        foreach(match IN LISTS found)
            if(match MATCHES "else$")
                continue()
            endif()
            string(REGEX REPLACE "${end}.*$" "" match "${match}")
            string(REGEX REPLACE "[ \t\r\n]+" " " match "${match}")
            string(STRIP "${match}" match)
            string(APPEND problems "  ${file}: ${match}\n")
        endforeach()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "GoogleTest assertions as the unbraced body of an if (brace them):\n${problems}")
endif()
message(STATUS "every GoogleTest assertion under an if is braced")
