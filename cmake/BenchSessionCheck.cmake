# Runs `calvetra-bench --session 8` once and checks what it prints, not how fast or
# how large anything is: a line for each of the VST3's subjects with every figure,
# and for each peer either its figures or a line saying it is missing.
#     cmake -DBENCH=<calvetra-bench> -P BenchSessionCheck.cmake
execute_process(COMMAND ${BENCH} --session 8 -r 1
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
message("${out}${err}")
if(NOT code EQUAL 0)
    message(FATAL_ERROR "calvetra-bench --session exited with ${code}")
endif()

set(n "[0-9.]+")
set(span "${n}\\.\\.${n}")
set(figures "mib_per_instance_44k1/48k/96k/192k=${n}/${n}/${n}/${n} threads_1/8/8=[0-9]+/[0-9]+/[0-9]+ threads_per_instance=-?${n} create_prepare_ms_per_instance=${span} restore_ms=${span} session_load_ms=${span} destroy_ms=${span}")
foreach(subject IN ITEMS VST3:DIGITAL VST3:DUAL)
    if(NOT out MATCHES "(^|\n)SESSION:${subject} n=8 ${figures}\n")
        message(FATAL_ERROR "no figures for ${subject}")
    endif()
endforeach()
foreach(peer IN ITEMS Calf-Vintage-Delay LSP-Artistic-Delay-Stereo)
    if(NOT out MATCHES "(^|\n)SESSION:PEER:${peer} n=8 (${figures}|missing: [^\n]+)\n")
        message(FATAL_ERROR "no line for PEER:${peer}")
    endif()
endforeach()
