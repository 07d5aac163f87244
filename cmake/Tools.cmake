# calvetra-render: a console host that loads the built plug-in like a DAW.
file(GLOB CALVETRA_RENDER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/render/*.cpp)
if(CALVETRA_RENDER_SOURCES)
    add_executable(calvetra-render ${CALVETRA_RENDER_SOURCES})
    target_link_libraries(calvetra-render PRIVATE calvetra_host)
    calvetra_strict_sources(${CALVETRA_RENDER_SOURCES})
    target_compile_definitions(calvetra-render PRIVATE
        CALVETRA_BUILT_VST3="$<TARGET_GENEX_EVAL:Calvetra_VST3,$<TARGET_PROPERTY:Calvetra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
endif()

# calvetra-bench: the engine in-process, figures per machine.
file(GLOB CALVETRA_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/bench/*.cpp)
if(CALVETRA_BENCH_SOURCES)
    add_executable(calvetra-bench ${CALVETRA_BENCH_SOURCES})
    target_link_libraries(calvetra-bench PRIVATE calvetra_product)
    calvetra_strict_sources(${CALVETRA_BENCH_SOURCES})
endif()

# calvetra-snapshot: the editor painted into PNG files for the demo folder.
file(GLOB CALVETRA_SNAPSHOT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/snapshot/*.cpp)
if(CALVETRA_SNAPSHOT_SOURCES)
    add_executable(calvetra-snapshot ${CALVETRA_SNAPSHOT_SOURCES})
    target_link_libraries(calvetra-snapshot PRIVATE calvetra_product)
    calvetra_strict_sources(${CALVETRA_SNAPSHOT_SOURCES})
endif()

# calvetra-echoplot: one picture of each machine's echoes for the demo folder.
file(GLOB CALVETRA_ECHOPLOT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/echoplot/*.cpp)
if(CALVETRA_ECHOPLOT_SOURCES)
    add_executable(calvetra-echoplot ${CALVETRA_ECHOPLOT_SOURCES})
    target_link_libraries(calvetra-echoplot PRIVATE calvetra_product)
    calvetra_strict_sources(${CALVETRA_ECHOPLOT_SOURCES})
endif()
