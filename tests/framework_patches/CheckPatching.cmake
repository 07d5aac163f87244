# The framework's wrappers are built from copies with the diffs of
# cmake/framework-patches applied. This checks, on the installed JUCE and on
# altered copies of its files, that the diffs give the copies the build
# compiles, and that configuring stops, naming the diff, whenever one does not
# apply as written.
#   cmake -DMODULE=<juce_audio_plugin_client> -DPATCH_DIR=<dir> -DSOURCES=a|b -DPATCHES=x|y
#         -DBUILT=<build>/patched-wrappers -DWORK=<scratch dir> -P CheckPatching.cmake
cmake_minimum_required(VERSION 3.22)
string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" patches "${PATCHES}")
list(GET sources 0 firstSource)
file(REMOVE_RECURSE ${WORK})
set(failures 0)

function(run_patching module staging result output)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DMODULE=${module} -DSTAGING=${staging} -DPATCH_DIR=${PATCH_DIR}
                "-DSOURCES=${SOURCES}" "-DPATCHES=${PATCHES}" -P ${CMAKE_CURRENT_LIST_DIR}/RunPatching.cmake
        RESULT_VARIABLE r OUTPUT_VARIABLE o ERROR_VARIABLE o)
    # CMake wraps its messages: compared with whitespace runs as single blanks.
    string(REGEX REPLACE "[ \t\r\n]+" " " o "${o}")
    set(${result} ${r} PARENT_SCOPE)
    set(${output} "${o}" PARENT_SCOPE)
endfunction()

macro(fail text)
    message(SEND_ERROR "${text}")
    math(EXPR failures "${failures} + 1")
endmacro()

# A copy of the installed module's sources, for altering.
function(copy_module into)
    foreach(relative IN LISTS sources)
        configure_file(${MODULE}/${relative} ${into}/${relative} COPYONLY)
    endforeach()
endfunction()

# A line of this diff's text (removed first, else kept as context) that the
# framework's file holds and that no earlier diff touches: altering it moves
# the text under this diff alone. (Lines are walked as text: C++ lines hold
# semicolons, which CMake lists would split.)
function(line_under_diff diff original earlier line)
    file(READ ${original} source)
    set(taken "\n")
    foreach(other IN LISTS earlier)
        file(READ ${other} text)
        string(APPEND taken "${text}\n")
    endforeach()
    file(READ ${diff} text)
    foreach(kind IN ITEMS "-" " ")
        set(rest "${text}")
        while(NOT rest STREQUAL "")
            string(FIND "${rest}" "\n" cut)
            if(cut EQUAL -1)
                set(l "${rest}")
                set(rest "")
            else()
                string(SUBSTRING "${rest}" 0 ${cut} l)
                math(EXPR next "${cut} + 1")
                string(SUBSTRING "${rest}" ${next} -1 rest)
            endif()
            string(SUBSTRING "${l}" 0 1 first)
            if(first STREQUAL kind AND NOT l MATCHES "^--- ")
                string(SUBSTRING "${l}" 1 -1 candidate)
                string(STRIP "${candidate}" stripped)
                string(FIND "${source}" "${candidate}" at)
                # In an earlier diff as a removed, kept or added line.
                set(seen -1)
                foreach(mark IN ITEMS " " "-" "+")
                    string(FIND "${taken}" "\n${mark}${candidate}\n" found)
                    if(NOT found EQUAL -1)
                        set(seen ${found})
                    endif()
                endforeach()
                if(NOT stripped STREQUAL "" AND NOT at EQUAL -1 AND seen EQUAL -1)
                    set(${line} "${candidate}" PARENT_SCOPE)
                    return()
                endif()
            endif()
        endwhile()
    endforeach()
    message(FATAL_ERROR "${diff}: no line of its own to alter")
endfunction()

# 1. On the installed JUCE: the copies the build compiles, byte for byte.
run_patching(${MODULE} ${WORK}/installed result output)
if(NOT result EQUAL 0)
    fail("the diffs do not apply to the installed JUCE:\n${output}")
endif()
foreach(relative IN LISTS sources)
    get_filename_component(name ${relative} NAME)
    file(SHA256 ${WORK}/installed/${relative} made)
    file(SHA256 ${BUILT}/${name} built)
    if(NOT made STREQUAL built)
        fail("${relative}: the diffs give a copy other than ${BUILT}/${name}")
    endif()
endforeach()

# 2. Text moved under each diff in turn: configuring stops and names that diff.
set(earlier "")
foreach(name IN LISTS patches)
    set(module ${WORK}/moved-${name}/module)
    copy_module(${module})
    file(STRINGS ${PATCH_DIR}/${name} targets REGEX "^\\+\\+\\+ b/")
    list(GET targets 0 target)
    string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]+).*$" "\\1" target "${target}")
    line_under_diff(${PATCH_DIR}/${name} ${module}/${target} "${earlier}" line)
    list(APPEND earlier ${PATCH_DIR}/${name})
    file(READ ${module}/${target} text)
    string(REPLACE "${line}" "${line} // moved" altered "${text}")
    if(altered STREQUAL text)
        fail("${name}: its context line is not in ${target}")
    endif()
    file(WRITE ${module}/${target} "${altered}")
    run_patching(${module} ${WORK}/moved-${name}/staging result output)
    if(result EQUAL 0 OR NOT output MATCHES "${name} no longer applies")
        fail("${name}: text moved under it, yet configuring went on:\n${output}")
    endif()
endforeach()

# 3. Sources that already hold the changes (a JUCE that took them up): stops.
set(module ${WORK}/applied/module)
foreach(relative IN LISTS sources)
    configure_file(${WORK}/installed/${relative} ${module}/${relative} COPYONLY)
endforeach()
run_patching(${module} ${WORK}/applied/staging result output)
if(result EQUAL 0 OR NOT output MATCHES "no longer applies")
    fail("sources already changed, yet configuring went on:\n${output}")
endif()

# 4. A JUCE without one of the sources: stops and names it.
set(module ${WORK}/missing/module)
copy_module(${module})
file(REMOVE ${module}/${firstSource})
run_patching(${module} ${WORK}/missing/staging result output)
if(result EQUAL 0 OR NOT output MATCHES "no .*${firstSource}")
    fail("${firstSource} missing, yet configuring went on:\n${output}")
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "framework patches: ${failures} checks failed")
endif()
list(LENGTH patches count)
message(STATUS "framework patches: ${count} diffs checked")
