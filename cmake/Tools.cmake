# A console tool from the .cpp files of tools/<folder>, linked to `library`; no
# target when the folder has no sources yet.
function(calvetra_tool name folder library)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${library})
    calvetra_strict_sources(${sources})
endfunction()

# calvetra-render: a console host that loads the built plug-in like a DAW.
calvetra_tool(calvetra-render render calvetra_host)
if(TARGET calvetra-render)
    target_compile_definitions(calvetra-render PRIVATE
        CALVETRA_BUILT_VST3="$<TARGET_GENEX_EVAL:Calvetra_VST3,$<TARGET_PROPERTY:Calvetra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
endif()

# calvetra-bench: the engine in-process, figures per machine.
calvetra_tool(calvetra-bench bench calvetra_product)

# calvetra-snapshot: the editor painted into PNG files for the demo folder.
calvetra_tool(calvetra-snapshot snapshot calvetra_product)

# calvetra-echoplot: one picture of each machine's echoes for the demo folder.
calvetra_tool(calvetra-echoplot echoplot calvetra_product)

# calvetra-factory: writes the factory sounds' files from their designs.
calvetra_tool(calvetra-factory factory calvetra_product)
