# A console tool from the .cpp files of tools/<folder>, linked to `library`; no
# target when the folder has no sources yet.
function(calvetra_tool name folder library)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${library})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools)
    calvetra_strict_sources(${sources})
endfunction()

# calvetra-render: a console host that loads the built plug-in like a DAW.
calvetra_tool(calvetra-render render calvetra_host)
if(TARGET calvetra-render)
    # State files are taken apart with the checks the plug-in's wrappers use, and
    # files are opened only when regular, as the plug-in opens them; this tool links
    # the hosting build of JUCE, so it compiles those two once more against it.
    target_sources(calvetra-render PRIVATE ${CMAKE_SOURCE_DIR}/source/processor/HostStateFraming.cpp
                                           ${CMAKE_SOURCE_DIR}/source/files/RegularFile.cpp)
    target_compile_definitions(calvetra-render PRIVATE
        CALVETRA_BUILT_VST3="$<TARGET_GENEX_EVAL:Calvetra_VST3,$<TARGET_PROPERTY:Calvetra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
endif()

# calvetra-bench: the engine in-process, figures per machine. Its --peers run hosts
# the built VST3 and other makers' plug-ins, so it needs JUCE's hosting build: that
# half is its own executable beside it, which calvetra-bench --peers runs in its place.
calvetra_tool(calvetra-bench bench calvetra_product)
file(GLOB CALVETRA_PEERS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/peers/*.cpp)
add_executable(calvetra-bench-peers ${CALVETRA_PEERS_SOURCES}
    ${CMAKE_SOURCE_DIR}/tools/render/PluginLoading.cpp
    ${CMAKE_SOURCE_DIR}/tools/render/Rendering.cpp
    ${CMAKE_SOURCE_DIR}/tools/render/RenderPlayHead.cpp)
target_link_libraries(calvetra-bench-peers PRIVATE calvetra_host calvetra_engine)
calvetra_strict_sources(${CALVETRA_PEERS_SOURCES})
target_compile_definitions(calvetra-bench-peers PRIVATE
    CALVETRA_BUILT_VST3="$<TARGET_GENEX_EVAL:Calvetra_VST3,$<TARGET_PROPERTY:Calvetra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(calvetra-bench-peers Calvetra_VST3)
add_dependencies(calvetra-bench calvetra-bench-peers)
# Its --session run (big sessions: memory, threads, load and destroy times) is one
# more hosting executable beside it, from its own source file.
add_executable(calvetra-bench-session ${CMAKE_SOURCE_DIR}/tools/bench/session/Session.cpp
    ${CMAKE_SOURCE_DIR}/tools/render/Rendering.cpp ${CMAKE_SOURCE_DIR}/tools/render/RenderPlayHead.cpp)
target_link_libraries(calvetra-bench-session PRIVATE calvetra_host)
target_include_directories(calvetra-bench-session PRIVATE ${CMAKE_SOURCE_DIR}/tools)
calvetra_strict_sources(${CMAKE_SOURCE_DIR}/tools/bench/session/Session.cpp)
target_compile_definitions(calvetra-bench-session PRIVATE
    CALVETRA_BUILT_VST3="$<TARGET_GENEX_EVAL:Calvetra_VST3,$<TARGET_PROPERTY:Calvetra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_dependencies(calvetra-bench-session Calvetra_VST3)
add_dependencies(calvetra-bench calvetra-bench-session)

# calvetra-snapshot: the editor painted into PNG files for the demo folder.
calvetra_tool(calvetra-snapshot snapshot calvetra_product)

# calvetra-echoplot: one picture of each machine's echoes for the demo folder.
calvetra_tool(calvetra-echoplot echoplot calvetra_product)

# calvetra-factory: writes the factory sounds' files from their designs.
calvetra_tool(calvetra-factory factory calvetra_product)

# calvetra-presets: the factory sounds as LV2 presets and .vstpreset files (see FactoryPresets.cmake).
calvetra_tool(calvetra-presets presets calvetra_product)

if(CALVETRA_BUILD_TESTS)
    add_test(NAME bench.peers COMMAND ${CMAKE_COMMAND} -DBENCH=$<TARGET_FILE:calvetra-bench> -DRENDER=$<TARGET_FILE:calvetra-render>
        "-DVST3=$<TARGET_GENEX_EVAL:Calvetra_VST3,$<TARGET_PROPERTY:Calvetra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        -P ${CMAKE_SOURCE_DIR}/cmake/BenchPeersCheck.cmake)
    set(calvetra_peers_env "HOME=${CMAKE_BINARY_DIR}/test-home;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/.config")
    # Other makers' plug-ins and JUCE's LV2 host keep memory they never free (the
    # peers' scale points and their own tables): in a sanitizer tree the smoke run
    # still checks every access, but not what is left at exit.
    if(CALVETRA_SANITIZE)
        list(APPEND calvetra_peers_env "ASAN_OPTIONS=detect_leaks=0")
    endif()
    add_test(NAME bench.session COMMAND ${CMAKE_COMMAND} -DBENCH=$<TARGET_FILE:calvetra-bench> -P ${CMAKE_SOURCE_DIR}/cmake/BenchSessionCheck.cmake)
    set_tests_properties(bench.session PROPERTIES ENVIRONMENT "${calvetra_peers_env}" TIMEOUT 600)
    set_tests_properties(bench.peers PROPERTIES
        ENVIRONMENT "${calvetra_peers_env}"
        TIMEOUT 300)
endif()
