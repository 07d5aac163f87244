# Runs `calvetra-bench --peers` for a moment and checks what it prints, not how
# fast anything is: a line per machine and block for the VST3, and for each peer
# either its figure or a line saying it is missing.
#     cmake -DBENCH=<calvetra-bench> -P BenchPeersCheck.cmake
execute_process(COMMAND ${BENCH} --peers -s 0.05 -r 2
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
message("${out}${err}")
if(NOT code EQUAL 0)
    message(FATAL_ERROR "calvetra-bench --peers exited with ${code}")
endif()

set(number "[0-9]+(\\.[0-9]+)?")
foreach(block IN ITEMS 512 64)
    foreach(peer IN ITEMS Calf-Vintage-Delay LSP-Artistic-Delay-Stereo)
        if(NOT out MATCHES "(^|\n)PEER:${peer} block=${block} (ns_per_frame=${number}|missing: [^\n]+)\n")
            message(FATAL_ERROR "no line for PEER:${peer} at block ${block}")
        endif()
    endforeach()
    if(out MATCHES "(^|\n)PEER:Calf-Vintage-Delay block=${block} ns_per_frame=")
        set(ratio "${number}")
    else()
        set(ratio "n/a")
    endif()
    foreach(machine IN ITEMS DIGITAL DUAL PATTERN REVERSE ICE DUCK SWELL TREM FILTER LO-FI DTAPE DBUCKET)
        if(NOT out MATCHES "(^|\n)VST3:${machine} block=${block} ns_per_frame=${number} ratio=${ratio}\n")
            message(FATAL_ERROR "no line for VST3:${machine} at block ${block} with ratio ${ratio}")
        endif()
    endforeach()
endforeach()
