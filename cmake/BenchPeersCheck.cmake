# Runs `calvetra-bench --peers` for a moment, in two measuring processes, and
# checks what it prints, not how fast anything is: a line per machine and block
# for the VST3, with the worst process's figure and the spread, and for each peer
# either its figure or a line saying it is missing. The machines are the ones the
# built VST3 lists for its Machine parameter, as a host sees them.
# Then a second run with no DISPLAY at all (nothing here needs a window) timing
# one machine of two builds side by side: the built VST3 given twice.
#     cmake -DBENCH=<calvetra-bench> -DRENDER=<calvetra-render> -DVST3=<bundle> -P BenchPeersCheck.cmake
execute_process(COMMAND ${RENDER} --values Machine
    OUTPUT_VARIABLE listed RESULT_VARIABLE code)
string(STRIP "${listed}" listed)
string(REPLACE "\n" ";" machines "${listed}")
list(LENGTH machines count)
if(NOT code EQUAL 0 OR count LESS 2)
    message(FATAL_ERROR "calvetra-render --values Machine gave no machine list (${code}): ${listed}")
endif()

execute_process(COMMAND ${BENCH} --peers -s 0.05 -r 2 -p 2
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
message("${out}${err}")
if(NOT code EQUAL 0)
    message(FATAL_ERROR "calvetra-bench --peers exited with ${code}")
endif()
if(NOT out MATCHES "in 2 fresh processes")
    message(FATAL_ERROR "the header does not say how many processes measured")
endif()

set(number "[0-9]+(\\.[0-9]+)?")
set(spread "worst=${number} spread=[0-9]+%")
foreach(block IN ITEMS 512 64)
    foreach(peer IN ITEMS Calf-Vintage-Delay LSP-Artistic-Delay-Stereo)
        if(NOT out MATCHES "(^|\n)PEER:${peer} block=${block} (ns_per_frame=${number} ${spread}|missing: [^\n]+)\n")
            message(FATAL_ERROR "no line for PEER:${peer} at block ${block}")
        endif()
    endforeach()
    if(out MATCHES "(^|\n)PEER:Calf-Vintage-Delay block=${block} ns_per_frame=")
        set(ratio "${number}")
    else()
        set(ratio "n/a")
    endif()
    foreach(machine IN LISTS machines)
        if(NOT out MATCHES "(^|\n)VST3:${machine} block=${block} ns_per_frame=${number} ratio=${ratio} ${spread}\n")
            message(FATAL_ERROR "no line for VST3:${machine} at block ${block} with ratio ${ratio}")
        endif()
    endforeach()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY
        ${BENCH} --peers -s 0.02 -r 1 -p 1 -b 64 --vst3 ${VST3} --vst3 ${VST3} DIGITAL
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
message("${out}${err}")
if(NOT code EQUAL 0)
    message(FATAL_ERROR "calvetra-bench --peers with two builds and no DISPLAY exited with ${code}")
endif()
foreach(build IN ITEMS VST3 VST3-2)
    if(NOT out MATCHES "(^|\n)# ${build}: [^\n]+\n")
        message(FATAL_ERROR "the header does not name the bundle of ${build}")
    endif()
    if(NOT out MATCHES "(^|\n)${build}:DIGITAL block=64 ns_per_frame=${number} ratio=n/a ${spread}\n")
        message(FATAL_ERROR "no line for ${build}:DIGITAL at block 64")
    endif()
endforeach()
