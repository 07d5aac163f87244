# Builds patched copies of framework sources: used by FrameworkWrappers.cmake at
# configure time, and by the test that shows a diff which no longer matches
# stops the build (works in script mode too).

# Copies each of `sources` (paths relative to `module`) into `staging`, line ends
# made LF, and applies the diffs `patches` (file names in `patch_dir`) to them in
# order. Each must apply as written: exact context (no fuzz), not already
# applied; otherwise this stops with patch's own account of what did not match.
function(calvetra_patch_framework_sources module staging patch_dir sources patches)
    find_program(CALVETRA_PATCH_EXECUTABLE patch)
    if(NOT CALVETRA_PATCH_EXECUTABLE)
        message(FATAL_ERROR "GNU patch is needed to build the framework's wrappers (scripts/deps.sh installs it)")
    endif()

    file(REMOVE_RECURSE ${staging})
    foreach(relative IN LISTS sources)
        set(original ${module}/${relative})
        if(NOT EXISTS ${original})
            message(FATAL_ERROR "no ${original}: review cmake/FrameworkWrappers.cmake against this JUCE version")
        endif()
        file(READ ${original} text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE ${staging}/${relative} "${text}")
    endforeach()

    foreach(name IN LISTS patches)
        set(diff ${patch_dir}/${name})
        if(NOT EXISTS ${diff})
            message(FATAL_ERROR "no ${diff}, listed in cmake/FrameworkWrappers.cmake")
        endif()
        execute_process(
            COMMAND ${CALVETRA_PATCH_EXECUTABLE} --batch --forward --fuzz=0 --strip=1 --no-backup-if-mismatch
                    --reject-file=- --directory=${staging} --input=${diff}
            RESULT_VARIABLE failed
            OUTPUT_VARIABLE said
            ERROR_VARIABLE said)
        if(failed)
            message(FATAL_ERROR "${name} no longer applies to the framework's sources in ${module}:\n${said}\n"
                                "Review the change in ${diff} against this JUCE version.")
        endif()
    endforeach()
endfunction()

# Configure time: the patched copies of `sources` in `out_dir`, by file name.
# Configuring runs again when a framework source or a diff changes; a copy that
# comes out unchanged keeps its time stamp, so its unit is not rebuilt.
function(calvetra_framework_copies module out_dir patch_dir sources patches)
    calvetra_patch_framework_sources(${module} ${out_dir}/staging ${patch_dir} "${sources}" "${patches}")
    foreach(relative IN LISTS sources)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${module}/${relative})
        get_filename_component(name ${relative} NAME)
        configure_file(${out_dir}/staging/${relative} ${out_dir}/${name} COPYONLY)
    endforeach()
    foreach(name IN LISTS patches)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch_dir}/${name})
    endforeach()
endfunction()
