# JUCE built once more with plug-in hosting switched on: the render host and the
# host-side tests load the built VST3 and LV2 bundles the way a DAW does.
add_library(calvetra_host STATIC)
target_link_libraries(calvetra_host
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_gui_basics
    PUBLIC
        PkgConfig::CALVETRA_CODECS
        # Debian's JUCE decodes images with the system libpng / libjpeg.
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        Threads::Threads
        juce::juce_recommended_config_flags)
target_compile_definitions(calvetra_host
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)
target_include_directories(calvetra_host INTERFACE $<TARGET_PROPERTY:calvetra_host,INCLUDE_DIRECTORIES> ${CMAKE_SOURCE_DIR}/source)
target_compile_definitions(calvetra_host INTERFACE $<TARGET_PROPERTY:calvetra_host,COMPILE_DEFINITIONS>)
