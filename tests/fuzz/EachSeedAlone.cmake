# Runs a fuzz target once per seed file, each in a process of its own, as a
# per-file run of libFuzzer does: every run must end with status 0, its exit
# included (the static objects of the rig and the plug-in going away while
# a response may still be in the making).
#
# cmake -DTARGET=<fuzz target> -DCORPUS=<seed folder> -P EachSeedAlone.cmake

if(NOT DEFINED TARGET OR NOT DEFINED CORPUS)
    message(FATAL_ERROR "EachSeedAlone: TARGET and CORPUS must be given")
endif()

file(GLOB seeds LIST_DIRECTORIES false "${CORPUS}/*")
list(SORT seeds)
set(failed 0)
foreach(seed IN LISTS seeds)
    execute_process(COMMAND "${TARGET}" "${seed}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        math(EXPR failed "${failed} + 1")
        string(LENGTH "${out}" length)
        if(length GREATER 3000)
            math(EXPR from "${length} - 3000")
            string(SUBSTRING "${out}" ${from} 3000 out)
        endif()
        message("${seed}: status ${status}\n${out}")
    endif()
endforeach()
list(LENGTH seeds count)
if(failed GREATER 0)
    message(FATAL_ERROR "EachSeedAlone: ${failed} of ${count} seeds ended with a failure")
endif()
message("EachSeedAlone: ${count} seeds, each run alone, all ended cleanly")
