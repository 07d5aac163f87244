# The factory sounds as the hosts' own presets, generated from resources/suoni by
# calvetra-presets: presets.ttl and one manifest entry per sound in the LV2 bundle
# (after JUCE and the scale-point script have described it), and one .vstpreset
# per sound in build/<tree>/vst3-presets, which scripts/main.sh installs under
# ~/.vst3/presets/<vendor>/<plug-in>. Both are written again whenever a bundle is
# relinked: a sound's file, or the tool, changed.
if(NOT TARGET calvetra-presets OR NOT CALVETRA_FACTORY_SOUNDS)
    return()
endif()

set(CALVETRA_VST3_PRESETS "${CMAKE_BINARY_DIR}/vst3-presets")
add_custom_command(TARGET Calvetra_LV2 POST_BUILD
    COMMAND calvetra-presets ${CMAKE_SOURCE_DIR}/resources/suoni --lv2 $<TARGET_FILE_DIR:Calvetra_LV2>
    VERBATIM)
add_custom_command(TARGET Calvetra_VST3 POST_BUILD
    COMMAND calvetra-presets ${CMAKE_SOURCE_DIR}/resources/suoni --vst3 ${CALVETRA_VST3_PRESETS}
    VERBATIM)
foreach(format IN ITEMS VST3 LV2)
    add_dependencies(Calvetra_${format} calvetra-presets)
    set_property(TARGET Calvetra_${format} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:calvetra-presets>)
endforeach()
