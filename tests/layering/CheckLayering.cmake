# Fails when an include in source/ or tools/ runs upward (or sideways) in the
# layering the README draws:
#
#   tools          may include every folder of source/ and its own files
#   standalone     editor, presets, processor, engine, ir, shared, files
#   editor         presets, processor, engine, ir, shared, files
#   presets        processor, engine, ir, shared, files
#   processor      engine, ir, shared, files
#   engine         shared
#   ir             shared, files (and not engine)
#   shared, files  nothing but itself
# and engine and shared include nothing of JUCE (files is JUCE's file access
# made safe, so the plain C++ engine stays off it).
#
# cmake -DROOT=<tree holding source/ and tools/> -P CheckLayering.cmake
#
# An include is placed by the file it names: first beside the including file,
# then by its first folder ("editor/CalvetraEditor.h", found or not); a
# relative path ("../editor/X.h") by where it leads. Anything else (JUCE, the
# standard library, generated headers) is outside the layering.

cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED ROOT OR NOT IS_DIRECTORY "${ROOT}")
    message(FATAL_ERROR "CheckLayering: ROOT must name a tree holding source/ and tools/")
endif()

set(layers shared files engine ir processor presets editor standalone)
set(below_shared)
set(below_files)
set(below_engine shared)
set(below_ir shared files)
set(below_processor engine ir shared files)
set(below_presets processor engine ir shared files)
set(below_editor presets processor engine ir shared files)
set(below_standalone editor presets processor engine ir shared files)
set(below_tools ${layers})

# The layer of a file by where it lives: source/<layer>/... or tools/...; empty elsewhere.
function(layer_of path out)
    file(RELATIVE_PATH relative "${ROOT}" "${path}")
    set(layer "")
    if(relative MATCHES "^source/([^/]+)/")
        if(CMAKE_MATCH_1 IN_LIST layers)
            set(layer ${CMAKE_MATCH_1})
        endif()
    elseif(relative MATCHES "^tools/")
        set(layer tools)
    endif()
    set(${out} "${layer}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false
    "${ROOT}/source/*.h" "${ROOT}/source/*.hpp" "${ROOT}/source/*.cpp" "${ROOT}/source/*.inl"
    "${ROOT}/tools/*.h" "${ROOT}/tools/*.hpp" "${ROOT}/tools/*.cpp" "${ROOT}/tools/*.inl")
list(SORT files)

set(upward 0)
set(checked 0)
foreach(file IN LISTS files)
    layer_of("${file}" from)
    if(from STREQUAL "")
        continue()
    endif()
    get_filename_component(here "${file}" DIRECTORY)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" named "${line}")
        math(EXPR checked "${checked} + 1")

        set(to "")
        get_filename_component(beside "${named}" ABSOLUTE BASE_DIR "${here}")
        if(EXISTS "${beside}" AND NOT IS_DIRECTORY "${beside}")
            get_filename_component(beside "${beside}" REALPATH)
            layer_of("${beside}" to)
        elseif(named MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST layers)
            set(to ${CMAKE_MATCH_1})
        elseif(named MATCHES "^\\.")
            layer_of("${beside}" to)
        endif()
        # The plain C++ layers build without the framework.
        if(named MATCHES "^juce_" AND (from STREQUAL "engine" OR from STREQUAL "shared"))
            set(to JUCE)
        endif()
        if(to STREQUAL "" OR to STREQUAL from OR to IN_LIST below_${from})
            continue()
        endif()

        file(RELATIVE_PATH shown "${ROOT}" "${file}")
        message("${shown}: includes \"${named}\" (${from} -> ${to})")
        math(EXPR upward "${upward} + 1")
    endforeach()
endforeach()

if(upward GREATER 0)
    message(FATAL_ERROR "layering: ${upward} includes break the layering")
endif()
message("layering: ${checked} includes, all in order")
